/*
 * Caches the application name behind a mutex. The first call to ApplicationName without an
 * override reads the name from /proc/self/exe, and SetApplicationName replaces it.
 */
#include "platform/AppName.h"

#include <unistd.h>

#include <mutex>

namespace wyn {

namespace {
std::mutex nameMutex;
std::string overriddenName;

std::string ExecutableName() {
  char path[4096];
  // readlink writes no terminator, so only the n bytes it returns are used.
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  return NameWithoutExtension(std::string(path, static_cast<size_t>(n)));
}
}  // namespace

std::string NameWithoutExtension(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  const size_t dot = name.find_last_of('.');
  // A dot at position 0 keeps a name like ".wyn" whole; "a.b.c" becomes "a.b".
  if (dot != std::string::npos && dot != 0) name.erase(dot);
  return name;
}

std::string ApplicationName() {
  std::lock_guard<std::mutex> lock(nameMutex);
  // A failed readlink leaves the name empty, so the next call tries again.
  if (overriddenName.empty()) overriddenName = ExecutableName();
  return overriddenName;
}

void SetApplicationName(const std::string& name) {
  std::lock_guard<std::mutex> lock(nameMutex);
  overriddenName = name;
}

}  // namespace wyn
