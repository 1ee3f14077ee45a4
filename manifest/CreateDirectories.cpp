/*
 * Creates each '/'-ending prefix of the path that does not exist yet, shortest first.
 */
#include "manifest/CreateDirectories.h"

#include <sys/stat.h>

#include "platform/AtomicFile.h"

namespace wyn {

bool CreateDirectories(const std::string& path) {
  std::string p = path;
  if (p.empty() || p.back() != '/') p += '/';
  const size_t last = p.rfind('/');
  size_t b = p.find('/');
  // For "C:/x" the first slash follows the drive colon, so the walk starts at the next one and
  // creates only "C:/x/".
  if (b != std::string::npos && b > 0 && p[b - 1] == ':') b = p.find('/', b + 1);
  while (b != std::string::npos && b <= last) {
    const std::string prefix = p.substr(0, b + 1);
    if (!FileExists(prefix)) ::mkdir(prefix.c_str(), 0777);
    b = p.find('/', b + 1);
  }
  return true;
}

}  // namespace wyn
