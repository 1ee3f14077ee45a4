/*
 * Maps a whole file read-only and shared, and the destructor unmaps it. Map(path) opens the file,
 * maps it through Map(fd), then closes the descriptor while keeping the errno from mapping.
 */
#include "platform/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace wyn {

MappedFile::~MappedFile() {
  if (m_data != nullptr) ::munmap(const_cast<char*>(m_data), m_size);
}

bool MappedFile::Map(int fd, bool sequential) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  // The size is taken from fstat when the file is mapped.
  m_size = static_cast<size_t>(st.st_size);
  // An empty file gives true with data() null, since a zero-length mmap would fail.
  if (m_size == 0) return true;
  void* data = ::mmap(nullptr, m_size, PROT_READ, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) return false;
  m_data = static_cast<const char*>(data);
  // madvise is only a hint, so its result is ignored.
  if (sequential) ::madvise(data, m_size, MADV_SEQUENTIAL);
  return true;
}

bool MappedFile::Map(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool mapped = Map(fd);
  // close may overwrite errno, so the mapping's errno is saved first.
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return mapped;
}

}  // namespace wyn
