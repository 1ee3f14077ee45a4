#include "manifest/FileDigest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "manifest/Md5.h"

namespace wyn {

bool GetFileDigest(const std::string& path, char (&text)[kDigestTextSize]) {
  text[0] = '\0';
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = GetDescriptorDigest(fd, text);
  ::close(fd);
  return ok;
}

bool GetDescriptorDigest(int fd, char (&text)[kDigestTextSize]) {
  text[0] = '\0';
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  Md5 md5;
  // A fixed buffer: memory does not depend on the file's size. It is larger than a disk
  // block so that big files are not read in many small system calls.
  static thread_local unsigned char buffer[256 * 1024];
  bool ok = true;
  while (ok) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;  // end of file, or a read error: the digest covers what was read
    ok = md5.Update(buffer, static_cast<size_t>(n));
  }
  const std::string hex = md5.HexText();
  if (hex.size() != kDigestTextSize - 1) return false;
  std::memcpy(text, hex.c_str(), kDigestTextSize);
  return true;
}

}  // namespace wyn
