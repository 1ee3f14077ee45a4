#include "delta/ApplyPatch.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <string_view>

#include "manifest/Md5.h"
#include "platform/AtomicFile.h"
#include "platform/MappedFile.h"

namespace wyn {

namespace {

// The largest window a patch may ask for: 2 GiB, zstd's limit on 64-bit systems.
constexpr int kWindowLogMax = 31;

bool Mapped(MappedFile& file, int fd, const std::string& name, std::string& why) {
  if (file.Map(fd, true)) return true;
  why = "cannot read " + name + ": " + std::strerror(errno);
  return false;
}

std::string DigestOf(const char* data, size_t size) {
  Md5 md5;
  // In slices: the pages are read once and may go again.
  constexpr size_t kSlice = 1 << 20;
  for (size_t at = 0; at < size; at += kSlice) md5.Update(data + at, std::min(kSlice, size - at));
  return md5.HexText();
}

struct DctxFree {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

}  // namespace

bool PatchInto(const PatchTarget& target, const LocalFile& patch, const std::function<void()>& beforeReplacing,
               std::string& why) {
  const std::string shown = target.shownAs.empty() ? target.result : target.shownAs;
  const int baseFd = ::open(target.base.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (baseFd < 0) {
    why = "the installed " + shown + " cannot be read: " + std::strerror(errno);
    return false;
  }
  MappedFile base, mappedPatch;
  // A patch held in memory is read where it is; one on disk through a mapping.
  const bool mapped = Mapped(base, baseFd, target.base, why) &&
                      (patch.memory != nullptr || Mapped(mappedPatch, patch.fd, patch.name, why));
  ::close(baseFd);
  if (!mapped) return false;
  const std::string_view delta = patch.memory != nullptr ? std::string_view(*patch.memory)
                                                         : std::string_view(mappedPatch.data(), mappedPatch.size());
  // The installed file must be the one the patch was made from (the player may have changed
  // it): its digest is computed on a thread of its own while the patch is decoded, and
  // nothing is put in place before it is known.
  std::future<std::string> installedDigest;
  if (!target.baseDigest.empty())
    installedDigest = std::async(std::launch::async, [&base] { return DigestOf(base.data(), base.size()); });
  std::optional<bool> changed;
  const auto baseChanged = [&] {
    if (!changed) changed = !target.baseDigest.empty() && installedDigest.get() != target.baseDigest;
    if (*changed) why = "the installed " + shown + " is not the content the patch was made from";
    return *changed;
  };
  const unsigned long long size = ZSTD_getFrameContentSize(delta.data(), delta.size());
  const bool sizeRight = target.size >= 0 ? size == static_cast<uint64_t>(target.size)
                                          : size <= static_cast<uint64_t>(std::max<int64_t>(target.maxBytes, 0));
  if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN || !sizeRight) {
    if (!baseChanged())
      why = "the patch for " + shown + (target.size >= 0 ? " does not make a file of its listed size"
                                                         : " does not make a file of a size it can be");
    return false;
  }

  AtomicFile out(target.result);
  if (!out.IsOpen()) {
    why = "cannot write " + shown + ": " + std::strerror(errno);
    return false;
  }
  const int fd = out.Descriptor();
  char empty = 0;
  char* result = &empty;
  if (size > 0) {
    // Its blocks are reserved first: a disk that fills is an error here, not a fault on a
    // write to the mapping.
    const int reserved = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
    if (reserved != 0) {
      why = "cannot write " + shown + ": " + std::strerror(reserved);
      return false;
    }
    void* mappedOut = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mappedOut == MAP_FAILED) {
      why = "cannot write " + shown + ": " + std::strerror(errno);
      return false;
    }
    result = static_cast<char*>(mappedOut);
  }
  // One pass straight into the mapped result: the result is the decoder's window, so no
  // window of the size of the file is held in memory.
  std::unique_ptr<ZSTD_DCtx, DctxFree> dctx(ZSTD_createDCtx());
  size_t made = 0;
  bool ok = dctx && !ZSTD_isError(ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_windowLogMax, kWindowLogMax)) &&
            !ZSTD_isError(ZSTD_DCtx_refPrefix(dctx.get(), base.data(), base.size()));
  if (ok) {
    made = ZSTD_decompressDCtx(dctx.get(), result, static_cast<size_t>(size), delta.data(), delta.size());
    ok = !ZSTD_isError(made) && made == size;
  }
  // The result's digest while the installed file's may still be computed.
  const std::string resultDigest = ok ? DigestOf(result, static_cast<size_t>(size)) : std::string();
  if (baseChanged()) {
    ok = false;
  } else if (!ok) {
    why = "the patch for " + shown + " is damaged (" +
          (dctx && ZSTD_isError(made) ? std::string(ZSTD_getErrorName(made)) : std::string("it makes too little")) + ")";
  } else if (resultDigest != target.digest) {
    why = "the patched " + shown + " is not what the server's manifest lists";
    ok = false;
  }
  if (size > 0) ::munmap(result, size);
  if (!ok) return false;
  if (beforeReplacing) beforeReplacing();
  if (!out.Commit()) {
    why = "cannot write " + shown + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool ApplyPatch(const FileInfo& entry, const std::string& baseDigest, const LocalFile& patch,
                const std::function<void()>& beforeReplacing, std::string& why) {
  PatchTarget target;
  target.base = target.result = entry.name;
  target.baseDigest = baseDigest;
  target.size = entry.size;
  target.digest = entry.digest;
  return PatchInto(target, patch, beforeReplacing, why);
}

}  // namespace wyn
