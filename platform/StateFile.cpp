/*
 * Opens and reads the launcher's own state files, accepting only regular files. Anything else is
 * reported through an optional notice callback and an optional why string, and the caller treats
 * it as missing. OpenStateFile opens without following a final link and without blocking, checks
 * the kind with fstat, then clears the non-blocking flag again. ReadStateFile uses it and reads
 * one byte past the bound so that an oversized file can be seen and refused.
 */
#include "platform/StateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace wyn {

namespace {

// Held atomically so one thread can set the sink while another reads it; null means no notice is
// sent.
std::atomic<StateFileNotice> notice{nullptr};

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

// Builds the text once, gives it to why and to the sink, and returns -1 so callers can return its
// result directly.
int Refuse(const std::string& path, const std::string& problem, std::string* why) {
  const std::string text = "ignored " + path + ": " + problem + " (taken as missing)";
  if (why != nullptr) *why = text;
  if (const StateFileNotice sink = notice.load()) sink(text);
  return -1;
}

}  // namespace

void SetStateFileNotice(StateFileNotice sink) { notice = sink; }

int OpenStateFile(const std::string& path, std::string* why) {
  if (why != nullptr) why->clear();
  // O_NONBLOCK: opening a FIFO would otherwise wait for a writer that never comes.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    struct stat st {};
    // Nothing at the path (ENOENT, or lstat also fails) is a plain -1 with no notice. Otherwise
    // something stands there, and ELOOP from O_NOFOLLOW means it is a symbolic link.
    if (error == ENOENT || ::lstat(path.c_str(), &st) != 0) return -1;
    return Refuse(path, error == ELOOP ? "it is a symbolic link" : std::string("it cannot be read (") + std::strerror(error) + ")",
                  why);
  }
  struct stat st {};
  // When fstat fails, st stays zeroed, so KindOf gets mode 0 and answers "not a regular file".
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Refuse(path, std::string("it is ") + KindOf(st.st_mode) + ", not a file", why);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Reads on this descriptor block normally again, and the caller owns it and must close it.
  return fd;
}

bool ReadStateFile(const std::string& path, int64_t bound, std::string& text, std::string* why) {
  text.clear();
  const int fd = OpenStateFile(path, why);
  if (fd < 0) return false;
  // Read to one byte past the bound, whatever the size says: a file that grows meanwhile is
  // refused all the same.
  const size_t most = static_cast<size_t>(bound) + 1;
  struct stat st {};
  // A failed fstat or a negative size counts as 0. The loop below grows the buffer as needed, so
  // this size is only a first guess.
  const size_t expected = ::fstat(fd, &st) == 0 ? static_cast<size_t>(std::max<off_t>(st.st_size, 0)) : 0;
  // Room for one byte more than expected lets a file of exactly its stated size end with a read of
  // 0 and no resize. For example, with a bound of 4096 and a 100-byte file, the buffer is 101
  // bytes and the call returns true with 100 bytes.
  text.resize(std::min(expected + 1, most));
  size_t got = 0;
  while (got < most) {
    // The buffer doubles when full but never grows past most.
    if (got == text.size()) text.resize(std::min(text.size() * 2, most));
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  // Reaching most means more than bound bytes were there. For example, a 5000-byte file with a
  // bound of 4096 stops at 4097 and is refused.
  if (got >= most) {
    text.clear();
    Refuse(path, "it is larger than the " + std::to_string(bound) + " bytes it can be", why);
    return false;
  }
  text.resize(got);
  return true;
}

}  // namespace wyn
