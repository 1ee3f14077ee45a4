// The local file a transfer writes into.
#include "transfer/LocalFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace wyn {

// In every function here a set memory pointer wins: the descriptor is then ignored.
bool LocalFileIsOpen(const LocalFile& file) { return file.memory != nullptr || file.fd >= 0; }

int64_t LocalFileSize(const LocalFile& file) {
  if (file.memory != nullptr) return static_cast<int64_t>(file.memory->size());
  struct stat st {};
  return file.fd >= 0 && ::fstat(file.fd, &st) == 0 ? st.st_size : 0;
}

// Memory files grow to fit a write past their end, and resize fills the gap with zero bytes. For
// example, 10 bytes held and 4 written at offset 16 leave 20 bytes, with 6 zeros between.
bool LocalFileWrite(const LocalFile& file, const char* bytes, size_t n, int64_t offset) {
  if (offset < 0) {
    errno = EINVAL;
    return false;
  }
  if (file.memory != nullptr) {
    std::string& held = *file.memory;
    const size_t at = static_cast<size_t>(offset);
    try {
      if (held.size() < at + n) held.resize(at + n);
    } catch (const std::bad_alloc&) {
      errno = ENOMEM;
      return false;
    }
    std::memcpy(held.data() + at, bytes, n);
    return true;
  }
  if (file.fd < 0) {
    errno = EBADF;
    return false;
  }
  // pwrite may take fewer bytes than asked, so the buffer, count and offset advance until all is
  // written, and EINTR retries. A write of zero is reported as ENOSPC, so a false result always
  // comes with an errno.
  while (n > 0) {
    const ssize_t written = ::pwrite(file.fd, bytes, n, offset);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = ENOSPC;
      return false;
    }
    bytes += written;
    n -= static_cast<size_t>(written);
    offset += written;
  }
  return true;
}

bool LocalFileCut(const LocalFile& file, int64_t size) {
  if (size < 0) {
    errno = EINVAL;
    return false;
  }
  if (file.memory != nullptr) {
    try {
      file.memory->resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
      errno = ENOMEM;
      return false;
    }
    return true;
  }
  // With fd -1 and no memory, ftruncate fails and sets errno itself.
  return ::ftruncate(file.fd, size) == 0;
}

int64_t LocalFileRead(const LocalFile& file, char* bytes, size_t n, int64_t offset) {
  if (file.memory != nullptr) {
    const std::string& held = *file.memory;
    // A negative offset, or one at or past the end, reads 0 bytes, as pread does at end of file.
    if (offset < 0 || static_cast<uint64_t>(offset) >= held.size()) return 0;
    const size_t take = std::min(n, held.size() - static_cast<size_t>(offset));
    std::memcpy(bytes, held.data() + offset, take);
    return static_cast<int64_t>(take);
  }
  // pread is retried only on EINTR; any other error returns -1 with errno set.
  for (;;) {
    const ssize_t got = ::pread(file.fd, bytes, n, offset);
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

}  // namespace wyn
