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
// it search far longer and rarely do better on such pairs. Small pairs get level 16 (zstd's
// optimal parser), with its search cut to 2^kSmallPairSearchLog candidates: on a kernel's
// 4,000 changed modules that makes patches 8% smaller than level 12 for 1.5 to 2 times its
// publish time, where level 19 makes them 4% smaller still for three times it.
constexpr int kLargePairLevel = 12;
constexpr int kSmallPairLevel = 16;
constexpr int kSmallPairSearchLog = 2;
constexpr uint64_t kSmallPairBytes = 32ull << 20;  // old and new content together, at most

// A new content of at least this size that zstd's fastest level barely shrinks (already
// compressed: a packed archive, a compressed kernel) gets the large pairs' level whatever the
// pair's size: the optimal parser finds nothing more in it, for several times level 12's time
// (a kernel's 8 MB compressed image: the same patch, in 3.7 s instead of 0.4).
constexpr uint64_t kCompressedCheckFrom = 1 << 20;

// True when bytes look compressed: samples from across them shrink by less than a tenth.
bool LooksCompressed(const char* bytes, size_t size);

// The level for a pair of files of these sizes when none is asked for; compressed: the new
// content looks compressed.
int PatchLevelFor(uint64_t oldBytes, uint64_t newBytes, bool compressed = false);

struct PatchOptions {
  int level = 0;  // zstd's level (1 to 19), with zstd's own settings; 0: by the pair's size (PatchLevelFor)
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
