#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace wyn {

// Binary patches beside a release: a file's new content made from an earlier one, addressed
// by content (the digest a player has, the digest the manifest wants), so a launcher that
// knows what it has installed finds the patch it can use. Launchers that know nothing of
// patches never read any of it.
//
// run_dest/VerPatch.dat, gzip-compressed, lists them: a first line "wyn-patches", then one line
// "from,to,patch_bytes,whole_bytes" each (the digests; the patch's size; the size of the gzip
// of the whole file it saves). The patch itself is run_dest/.wyn/patches/FROM-TO.zst: a zstd
// frame made with the earlier content as its prefix (zstd's "patch from" mode).
constexpr const char* kPatchIndex = "VerPatch.dat";

struct PatchInfo {
  int64_t patchBytes = 0;
  int64_t wholeBytes = 0;
};
using PatchIndex = std::map<std::pair<std::string, std::string>, PatchInfo>;

// The patch's path below run_dest/.
std::string PatchPath(const std::string& fromDigest, const std::string& toDigest);

std::string FormatPatchIndex(const PatchIndex& index);
// False for a text that is not an index; lines that cannot be read are left out.
bool ParsePatchIndex(const std::string& text, PatchIndex& index);

}  // namespace wyn
