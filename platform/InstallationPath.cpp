/*
 * Decides whether a relative path's directories stay inside the installation. Each existing prefix
 * is checked with lstat, and symbolic links are resolved with realpath and compared to the real
 * path of the current directory.
 */
#include "platform/InstallationPath.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace wyn {

namespace {

struct FreeText {
  void operator()(char* p) const { std::free(p); }
};

std::string RealPath(const std::string& path) {
  // realpath with a null buffer allocates the result, which FreeText frees; failure gives an empty
  // string.
  std::unique_ptr<char, FreeText> resolved(::realpath(path.c_str(), nullptr));
  return resolved ? std::string(resolved.get()) : std::string();
}

bool IsWithin(const std::string& root, const std::string& path) {
  if (root == "/") return true;
  // Matching is by whole path parts: a root of /game holds /game/a but not /gamer.
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

}  // namespace

std::string InstallationRoot() { return RealPath("."); }

bool StaysInsideInstallation(const std::string& relativePath) {
  return StaysInsideInstallation(InstallationRoot(), relativePath);
}

bool StaysInsideInstallation(const std::string& root, const std::string& relativePath) {
  if (root.empty() || relativePath.empty() || relativePath[0] == '/') return false;
  // Each prefix up to a slash is checked, so "a/b/c" checks "a" and "a/b". Prefixes are relative
  // to the current directory, so root must be that directory's real path.
  for (size_t slash = relativePath.find('/'); slash != std::string::npos; slash = relativePath.find('/', slash + 1)) {
    const std::string prefix = relativePath.substr(0, slash);
    struct stat st {};
    // A missing prefix means the rest will be made afresh, so the result is true; any other lstat
    // error gives false.
    if (::lstat(prefix.c_str(), &st) != 0) return errno == ENOENT;  // made afresh from here on
    if (S_ISLNK(st.st_mode)) {
      const std::string target = RealPath(prefix);
      struct stat resolved {};
      // A link must resolve, lie inside root, and end in a directory.
      if (target.empty() || !IsWithin(root, target) || ::stat(target.c_str(), &resolved) != 0 ||
          !S_ISDIR(resolved.st_mode))
        return false;
    } else if (!S_ISDIR(st.st_mode)) {
      return false;
    }
  }
  return true;
}

}  // namespace wyn
