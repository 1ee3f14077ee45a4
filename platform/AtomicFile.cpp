#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>

namespace wyn {

namespace {

std::string UniqueSuffix() {
  static std::atomic<unsigned> counter{0};
  static const unsigned seed = std::random_device{}();
  char text[64];
  std::snprintf(text, sizeof text, ".wyn-%ld-%x-%u", static_cast<long>(getpid()), seed,
                counter.fetch_add(1));
  return text;
}

}  // namespace

AtomicFile::AtomicFile(std::string target) : m_target(std::move(target)) {
  struct stat old {};
  const bool hadTarget = ::stat(m_target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string candidate = m_target + UniqueSuffix();
    // 0666 lets the process umask decide the default permissions of a new file.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return;
    }
    if (hadTarget) ::fchmod(fd, (old.st_mode & 07777) | S_IWUSR);
    m_stream = ::fdopen(fd, "wb");
    if (m_stream == nullptr) {
      ::close(fd);
      ::unlink(candidate.c_str());
      return;
    }
    m_tempPath = std::move(candidate);
    return;
  }
}

AtomicFile::~AtomicFile() { Discard(); }

bool AtomicFile::Write(std::string_view bytes) {
  if (m_stream == nullptr) return false;
  return std::fwrite(bytes.data(), 1, bytes.size(), m_stream) == bytes.size();
}

bool AtomicFile::Commit() {
  if (m_stream == nullptr) return false;
  const bool written = std::ferror(m_stream) == 0 && std::fflush(m_stream) == 0;
  const bool closed = std::fclose(m_stream) == 0;
  m_stream = nullptr;
  if (!written || !closed || std::rename(m_tempPath.c_str(), m_target.c_str()) != 0) {
    ::unlink(m_tempPath.c_str());
    m_tempPath.clear();
    return false;
  }
  m_tempPath.clear();
  return true;
}

void AtomicFile::Discard() {
  if (m_stream != nullptr) {
    std::fclose(m_stream);
    m_stream = nullptr;
  }
  if (!m_tempPath.empty()) {
    ::unlink(m_tempPath.c_str());
    m_tempPath.clear();
  }
}

bool WriteFileAtomically(const std::string& target, std::string_view bytes) {
  AtomicFile file(target);
  return file.Write(bytes) && file.Commit();
}

bool CopyFileAtomically(const std::string& source, const std::string& target) {
  FILE* in = std::fopen(source.c_str(), "rb");
  if (in == nullptr) return false;
  AtomicFile out(target);
  char buffer[65536];
  bool ok = out.IsOpen();
  while (ok) {
    const size_t n = std::fread(buffer, 1, sizeof buffer, in);
    if (n == 0) break;
    ok = out.Write(std::string_view(buffer, n));
  }
  ok = ok && std::ferror(in) == 0;
  std::fclose(in);
  return ok && out.Commit();
}

bool ClearReadOnly(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  if (st.st_mode & S_IWUSR) return true;
  return ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace wyn
