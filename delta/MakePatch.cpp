#include "delta/MakePatch.h"

#include <zstd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <thread>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/MappedFile.h"

namespace wyn {

namespace {

struct CctxFree {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};

constexpr int kWindowLogMin = 10;  // zstd's smallest window
// Up to this level (zstd's lazy strategies), the match finder's tables are sized to the pair
// of files rather than to the level: a new release's short pieces (a changed line, a moved
// record) are then found anywhere in the old content, not only near where they are now. On a
// 512 MiB archive that makes patches 7% smaller than zstd's own settings at the same level,
// for a third more time; the higher levels' tree search grows far slower with larger tables.
constexpr int kWideSearchUpTo = 12;
// The tables' size: 2^26 and 2^27 entries at most (768 MiB), reached from 1 GiB of content.
constexpr int kHashLogMin = 20, kHashLogMax = 26;

// zstd's higher levels find the long matches of a large old content far better in its
// threaded mode, even with one worker (a third of the patch size at level 19 on a 512 MiB
// archive; zstd's command-line tool uses that mode too). The lazy levels do as well without
// it, and stop at once when asked; so do small pairs, for which the threaded mode's set-up
// costs more than the patch.
int WorkersFor(int level, uint64_t pairBytes) { return level <= kWideSearchUpTo || pairBytes <= kSmallPairBytes ? 0 : 1; }

// A zstd context for one patch. One a thread is used again for each small pair the thread
// makes a patch of: a publisher makes thousands of them, and a new context would find room for
// its tables anew for each (a twentieth of their time on a kernel's modules). It is reset to
// zstd's defaults each time. A large pair's context (tables of hundreds of megabytes) goes
// with its patch.
class PatchContext {
 public:
  explicit PatchContext(bool keep) : m_keep(keep) {
    if (!Held()) Held().reset(ZSTD_createCCtx());
    if (Held() && ZSTD_isError(ZSTD_CCtx_reset(Held().get(), ZSTD_reset_session_and_parameters))) Held().reset();
  }
  ~PatchContext() {
    if (!m_keep) Held().reset();
  }
  PatchContext(const PatchContext&) = delete;
  PatchContext& operator=(const PatchContext&) = delete;
  ZSTD_CCtx* get() const { return Held().get(); }

 private:
  static std::unique_ptr<ZSTD_CCtx, CctxFree>& Held() {
    thread_local std::unique_ptr<ZSTD_CCtx, CctxFree> context;
    return context;
  }
  bool m_keep;
};

// The highest bit set (0 for 0 and 1).
int HighBit(uint64_t value) { return value == 0 ? 0 : static_cast<int>(std::bit_width(value)) - 1; }

}  // namespace

bool LooksCompressed(const char* bytes, size_t size) {
  // Four slices from the middle of each quarter: a compressed file's own header (a kernel's
  // set-up code, an archive's directory) is left out.
  constexpr size_t kSlice = 16 << 10, kSlices = 4;
  if (size < kSlice * kSlices * 2) return false;
  std::vector<char> sample;
  sample.reserve(kSlice * kSlices);
  for (size_t k = 0; k < kSlices; ++k) {
    const size_t at = size / (2 * kSlices) * (2 * k + 1);
    sample.insert(sample.end(), bytes + at, bytes + at + kSlice);
  }
  std::vector<char> packed(ZSTD_compressBound(sample.size()));
  const size_t made = ZSTD_compress(packed.data(), packed.size(), sample.data(), sample.size(), 1);
  return !ZSTD_isError(made) && made * 10 >= sample.size() * 9;
}

int PatchLevelFor(uint64_t oldBytes, uint64_t newBytes, bool compressed) {
  return oldBytes + newBytes <= kSmallPairBytes && !compressed ? kSmallPairLevel : kLargePairLevel;
}

PatchOutcome MakePatch(const std::string& oldPath, const std::string& newPath, const std::string& patchPath,
                       const PatchOptions& options, const std::atomic<bool>* stop) {
  PatchOutcome outcome;
  const auto map = [&outcome](MappedFile& file, const std::string& path) {
    if (file.Map(path)) return true;
    outcome.error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  };
  MappedFile old, fresh;
  if (!map(old, oldPath) || !map(fresh, newPath)) return outcome;
  // The window covers the larger of the two, as zstd's own --patch-from makes it.
  const int windowLog = std::max<int>(kWindowLogMin, HighBit(std::max<uint64_t>(std::max(old.size(), fresh.size()), 1)) + 1);
  if (windowLog > options.maxWindowLog) return outcome;  // too large for a patch: the whole file stays the way
  const bool compressed = options.level == 0 && fresh.size() >= kCompressedCheckFrom &&
                          LooksCompressed(fresh.data(), fresh.size());
  const int level = options.level > 0 ? options.level : PatchLevelFor(old.size(), fresh.size(), compressed);
  const bool smallPair = static_cast<uint64_t>(old.size()) + fresh.size() <= kSmallPairBytes;
  const PatchContext context(smallPair);
  ZSTD_CCtx* const cctx = context.get();
  const auto set = [&](ZSTD_cParameter p, int v) { return !ZSTD_isError(ZSTD_CCtx_setParameter(cctx, p, v)); };
  if (!cctx || !set(ZSTD_c_compressionLevel, level) || !set(ZSTD_c_windowLog, windowLog) ||
      !set(ZSTD_c_enableLongDistanceMatching, 1) || !set(ZSTD_c_contentSizeFlag, 1) ||
      !set(ZSTD_c_nbWorkers, WorkersFor(level, static_cast<uint64_t>(old.size()) + fresh.size())) ||
      ZSTD_isError(ZSTD_CCtx_setPledgedSrcSize(cctx, fresh.size())) ||
      ZSTD_isError(ZSTD_CCtx_refPrefix(cctx, old.data(), old.size()))) {
    outcome.error = "zstd refused the settings of a patch for " + newPath;
    return outcome;
  }
  if (options.level == 0 && level == kSmallPairLevel && !set(ZSTD_c_searchLog, kSmallPairSearchLog)) {
    outcome.error = "zstd refused the settings of a patch for " + newPath;
    return outcome;
  }
  if (level <= kWideSearchUpTo && !smallPair) {
    const int hashLog = std::clamp(HighBit(static_cast<uint64_t>(old.size()) + fresh.size()) - 4, kHashLogMin, kHashLogMax);
    if (!set(ZSTD_c_hashLog, hashLog) || !set(ZSTD_c_chainLog, hashLog + 1)) {
      outcome.error = "zstd refused the settings of a patch for " + newPath;
      return outcome;
    }
  }
  AtomicFile out(patchPath);
  if (!out.IsOpen()) {
    outcome.error = "cannot write " + patchPath + ": " + std::strerror(errno);
    return outcome;
  }
  std::vector<char> buffer(ZSTD_CStreamOutSize());
  // Fed a slice at a time, so that a stop is seen soon.
  constexpr size_t kSlice = 4 << 20;
  size_t fed = 0;
  for (;;) {
    if (stop != nullptr && *stop) return outcome;
    const size_t slice = std::min(kSlice, fresh.size() - fed);
    ZSTD_inBuffer input{fresh.data() + fed, slice, 0};
    const ZSTD_EndDirective mode = fed + slice == fresh.size() ? ZSTD_e_end : ZSTD_e_continue;
    ZSTD_outBuffer output{buffer.data(), buffer.size(), 0};
    const size_t left = ZSTD_compressStream2(cctx, &output, &input, mode);
    fed += input.pos;
    if (ZSTD_isError(left)) {
      outcome.error = "zstd failed on " + newPath + ": " + ZSTD_getErrorName(left);
      return outcome;
    }
    if (!out.Write(std::string_view(buffer.data(), output.pos))) {
      outcome.error = "cannot write " + patchPath + ": " + std::strerror(errno);
      return outcome;
    }
    outcome.bytes += static_cast<int64_t>(output.pos);
    if (mode == ZSTD_e_end && left == 0) break;
    // zstd's worker is busy with what it has: wait for it rather than spin.
    if (input.pos == 0 && output.pos == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!out.Commit()) {
    outcome.error = "cannot write " + patchPath + ": " + std::strerror(errno);
    return outcome;
  }
  outcome.made = true;
  return outcome;
}

}  // namespace wyn
