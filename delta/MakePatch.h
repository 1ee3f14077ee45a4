#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace wyn {

// zstd's "patch from" mode: a patch that makes the new content of a file from its old one,
// as a zstd frame compressed with the old content as its prefix, long-distance matching and a
// window over both (so the frame names the result's size, and the launcher's decoder can use
// the result itself as its window).
// Level 12 makes the smallest patches of large archives in reasonable time: the levels above
// it search far longer and rarely do better on such pairs.
constexpr int kDefaultPatchLevel = 12;

struct PatchOptions {
  int level = kDefaultPatchLevel;  // zstd's level (1 to 19)
  int maxWindowLog = 31;   // a pair of files larger than this window gets no patch (2 GiB: zstd's limit)
};

struct PatchOutcome {
  bool made = false;
  int64_t bytes = 0;
  std::string error;  // set when the patch could not be written (not when the files are too large)
};

// Gives up (no patch, no error) once *stop is set.
PatchOutcome MakePatch(const std::string& oldPath, const std::string& newPath, const std::string& patchPath,
                       const PatchOptions& options = {}, const std::atomic<bool>* stop = nullptr);

}  // namespace wyn
