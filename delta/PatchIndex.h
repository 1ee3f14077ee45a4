#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace wyn {

// Binary patches beside a release: a file's new content made from an earlier one, addressed
// by content (the digest a player has, the digest the manifest wants), so a launcher that
// knows what it has installed finds the patch it can use. Launchers that know nothing of
// patches never read any of it.
//
// run_dest/VerPatch.dat, gzip-compressed, lists them: a first line "wyn-patches", then one line
// "from,to,patch_bytes,whole_bytes" each (the digests; the patch's size; the size of the gzip
// of the whole file it saves). The patch itself is run_dest/VerPatches/FROM-TO.zst: a zstd
// frame made with the earlier content as its prefix (zstd's "patch from" mode). The folder's
// name has no leading dot, which web servers' usual rules refuse to serve, and no client file
// may take it (the publisher refuses one). Neither the index nor the patches are signed: a
// patch's result must have the signed manifest's digest, and the index's sizes are claims.
constexpr const char* kPatchIndex = "VerPatch.dat";
constexpr const char* kPatchFolder = "VerPatches";
// Where publishers before VerPatches/ kept the patches, below run_dest/ (web servers' rules
// against names with a leading dot often refuse it).
constexpr const char* kOldPatchFolder = ".wyn/patches";

struct PatchInfo {
  int64_t patchBytes = 0;
  int64_t wholeBytes = 0;
};
using PatchIndex = std::map<std::pair<std::string, std::string>, PatchInfo>;

// The patch's path below run_dest/.
std::string PatchPath(const std::string& fromDigest, const std::string& toDigest);

constexpr const char* kPatchIndexFirstLine = "wyn-patches";
constexpr size_t kPatchLineMax = 128;  // a line of the index is never longer
// The most patches a signed installation makes room for in the index, for each file the
// manifest lists (patches from as many earlier contents): the index is held to that.
constexpr int64_t kMostPatchesPerFile = 16;

std::string FormatPatchIndex(const PatchIndex& index);
// False for a text that is not an index; lines that cannot be read are left out.
bool ParsePatchIndex(const std::string& text, PatchIndex& index);
// One line after the first; false for one that cannot be read.
bool ParsePatchLine(std::string_view line, std::pair<std::string, std::string>& digests, PatchInfo& info);

}  // namespace wyn
