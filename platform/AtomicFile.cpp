#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>

namespace wyn {

namespace {

std::mutex stagingMutex;
std::string stagingDirectory;
// The staging directory's file system, found once it exists (asked for every file otherwise).
dev_t stagingDevice = 0;
bool stagingDeviceKnown = false;
// The file systems of the folders targets were written in: a folder's is looked at once, not
// for each of its files. Forgotten when a rename crosses file systems all the same (a folder
// replaced meanwhile by a mount or a link) or the staging directory changes.
std::map<std::string, dev_t> folderDevices;

// Eight characters that make a temporary name unique beside others of this and other processes.
std::string UniqueTag() {
  static std::atomic<unsigned> counter{0};
  static const unsigned seed = std::random_device{}();
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  static const pid_t pid = ::getpid();
  uint64_t value = (static_cast<uint64_t>(seed) << 20) ^ (static_cast<uint64_t>(pid) << 8) ^
                   (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  std::string tag;
  for (int i = 0; i < 8; ++i) {
    tag += kDigits[value % 36];
    value /= 36;
  }
  return tag;
}

std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The staging directory when it shares the target's file system (a rename cannot cross one).
std::string TemporaryDirectoryFor(const std::string& target) {
  std::string staging;
  dev_t device = 0;
  {
    std::lock_guard<std::mutex> lock(stagingMutex);
    staging = stagingDirectory;
    if (!staging.empty() && !stagingDeviceKnown) {
      struct stat s {};
      stagingDeviceKnown = ::stat(staging.c_str(), &s) == 0;
      stagingDevice = s.st_dev;
    }
    if (!stagingDeviceKnown) staging.clear();
    device = stagingDevice;
  }
  const std::string parent = ParentOf(target);
  if (staging.empty()) return parent;
  {
    std::lock_guard<std::mutex> lock(stagingMutex);
    const auto known = folderDevices.find(parent);
    if (known != folderDevices.end()) return known->second == device ? staging : parent;
  }
  struct stat p {};
  if (::stat(parent.c_str(), &p) != 0) return parent;
  std::lock_guard<std::mutex> lock(stagingMutex);
  folderDevices[parent] = p.st_dev;
  return device != p.st_dev ? parent : staging;
}

void ForgetFolderDevices() {
  std::lock_guard<std::mutex> lock(stagingMutex);
  folderDevices.clear();
}

// Sets the owner's write bit of path, whose mode is mode, where it is not set already.
bool MakeWritable(const std::string& path, mode_t mode) {
  return (mode & S_IWUSR) != 0 || ::chmod(path.c_str(), (mode & 07777) | S_IWUSR) == 0;
}

int CreateExclusive(const std::string& path) {
  // 0666 lets the process umask decide the default permissions of a new file. Readable too: a
  // file made through a mapping (a patched one) needs it.
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

}  // namespace

void SetStagingDirectory(const std::string& directory) {
  std::lock_guard<std::mutex> lock(stagingMutex);
  stagingDirectory = directory;
  stagingDeviceKnown = false;
  folderDevices.clear();
}

namespace {
std::atomic<bool> temporaryFilesClosed{false};
}  // namespace

void CloseTemporaryFiles() { temporaryFilesClosed = true; }
void ReopenTemporaryFiles() { temporaryFilesClosed = false; }

std::string StagingDirectory() {
  std::lock_guard<std::mutex> lock(stagingMutex);
  return stagingDirectory;
}

AtomicFile::AtomicFile(std::string target) : m_target(std::move(target)) {
  if (temporaryFilesClosed) return;
  struct stat old {};
  m_hadTarget = ::lstat(m_target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  m_targetMode = m_hadTarget ? static_cast<unsigned>(old.st_mode) : 0;
  std::string directory = TemporaryDirectoryFor(m_target);
  for (int attempt = 0; attempt < 32; ++attempt) {
    std::string candidate = directory + "/.wyn-tmp-" + UniqueTag();
    const int fd = CreateExclusive(candidate);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      const std::string beside = ParentOf(m_target);
      if (directory == beside) return;
      directory = beside;  // the staging directory went away: fall back
      continue;
    }
    if (m_hadTarget) ::fchmod(fd, (old.st_mode & 07777) | S_IWUSR);
    m_fd = fd;
    m_tempPath = std::move(candidate);
    return;
  }
}

AtomicFile::~AtomicFile() { Discard(); }

namespace {

constexpr size_t kWriteBuffer = 64 * 1024;  // a small file goes out in one write

// All of bytes to fd; false (errno set) when they cannot be written.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

bool AtomicFile::Flush() {
  if (m_failed) return false;
  if (!m_buffer.empty() && !WriteAll(m_fd, m_buffer)) Failed();
  m_buffer.clear();
  return !m_failed;
}

void AtomicFile::Failed() {
  m_failed = true;
  m_error = errno != 0 ? errno : EIO;
}

int AtomicFile::Descriptor() {
  if (m_fd < 0) return -1;
  Flush();
  return m_fd;
}

bool AtomicFile::Write(std::string_view bytes) {
  if (m_fd < 0 || m_failed) return false;
  if (m_buffer.size() + bytes.size() <= kWriteBuffer) {
    m_buffer.append(bytes);
    return true;
  }
  if (!Flush()) return false;
  if (bytes.size() >= kWriteBuffer) {
    if (!WriteAll(m_fd, bytes)) Failed();
    return !m_failed;
  }
  m_buffer.append(bytes);
  return true;
}

bool AtomicFile::Commit() {
  if (m_fd < 0) return false;
  bool ok = Flush();
  int error = ok ? 0 : m_error;
  if (ok && m_executable && !m_hadTarget) {
    struct stat st {};
    // Execute wherever the umask lets the file be read.
    ok = ::fstat(m_fd, &st) == 0 && ::fchmod(m_fd, (st.st_mode & 07777) | ((st.st_mode & 0444) >> 2)) == 0;
    if (!ok) error = errno;
  }
  if (::close(m_fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  m_fd = -1;
  m_buffer.clear();
  if (ok && std::rename(m_tempPath.c_str(), m_target.c_str()) != 0) {
    ok = false;
    error = errno;
    if (error == EXDEV) ForgetFolderDevices();  // the next attempt looks again
  }
  if (!ok) ::unlink(m_tempPath.c_str());
  m_tempPath.clear();
  errno = error;  // why it failed, for the caller's message
  return ok;
}

bool AtomicFile::ClearTargetReadOnly() {
  return !m_hadTarget || MakeWritable(m_target, m_targetMode);
}

void AtomicFile::Discard() {
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
    m_buffer.clear();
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
  bool ok = out.IsOpen();
  // The kernel copies where it can (without passing the bytes through here, sharing the blocks
  // on file systems that allow it); where it cannot, the rest goes through a buffer. Both
  // streams are untouched so far, so the buffered copy goes on from the descriptors' offsets.
  // A first answer of "nothing to copy" is checked through the buffer too: some kernels give
  // it for files whose size is not known in advance (/proc).
  bool inKernel = ok;
  bool copied = false;
  while (inKernel) {
    const ssize_t n = ::copy_file_range(::fileno(in), nullptr, out.Descriptor(), nullptr, 1 << 30, 0);
    if (n > 0) {
      copied = true;
      continue;
    }
    inKernel = false;
    if (n == 0 && copied) {
      std::fclose(in);
      return out.Commit();
    }
    if (n < 0) ok = errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF;
  }
  char buffer[65536];
  while (ok) {
    const size_t n = std::fread(buffer, 1, sizeof buffer, in);
    if (n == 0) break;
    ok = out.Write(std::string_view(buffer, n));
  }
  ok = ok && std::ferror(in) == 0;
  std::fclose(in);
  return ok && out.Commit();
}

FILE* CreateFreshFile(const std::string& path) {
  ::unlink(path.c_str());
  const int fd = CreateExclusive(path);
  if (fd < 0) return nullptr;
  FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) ::close(fd);
  return file;
}

int OpenForRewrite(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) return fd;
  if (fd >= 0) ::close(fd);
  ::unlink(path.c_str());
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

bool ClearReadOnly(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
  return MakeWritable(path, st.st_mode);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace wyn
