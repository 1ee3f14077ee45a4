#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "manifest/FileInfo.h"
#include "transfer/LocalFile.h"

namespace wyn {

// What a patch is to make, and from what.
struct PatchTarget {
  std::string base;        // the file the patch starts from
  std::string baseDigest;  // the digest the base must have (empty: it is the launcher's own, not checked)
  std::string result;      // the file the result replaces
  int64_t size = -1;       // the result's size; -1: any the patch names, up to maxBytes
  int64_t maxBytes = -1;   // with size -1: the most the result may be
  std::string digest;      // the digest the result must have
  std::string shownAs;     // how messages name the file (else result)
};

// Puts in place the content a patch makes of target.base: the result must have the size and
// digest target names, and only then replaces target.result (through a temporary file, as
// every file is put in place; beforeReplacing runs just before). Memory stays bounded whatever
// the size: the base, the patch and the result are mapped files, the result written straight
// into its temporary file. False, with why, when anything about the patch is wrong; the
// result's file is then as it was.
bool PatchInto(const PatchTarget& target, const LocalFile& patch, const std::function<void()>& beforeReplacing,
               std::string& why);

// An installed file patched in place: the base is the file at entry's name itself, which must
// have baseDigest (the player may have changed it since it was recorded); the result must have
// the size and digest the manifest lists for entry.
bool ApplyPatch(const FileInfo& entry, const std::string& baseDigest, const LocalFile& patch,
                const std::function<void()>& beforeReplacing, std::string& why);

}  // namespace wyn
