// A test tool, loaded with LD_PRELOAD into a program under test, that acts on the rename of a
// file into one place (WYN_RENAME_TARGET, the name as the program passes it):
//   WYN_RENAME_ACTION=kill-before the process is killed (SIGKILL) instead of renaming;
//   WYN_RENAME_ACTION=kill-after  the process is killed (SIGKILL) the moment the rename has
//                                 succeeded, before it can do anything else;
//   WYN_RENAME_ACTION=fail        the rename fails with ENOSPC (a disk that filled then).
#include <dlfcn.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int rename(const char* from, const char* to) {
  using RenameFunction = int (*)(const char*, const char*);
  static const RenameFunction real = reinterpret_cast<RenameFunction>(dlsym(RTLD_NEXT, "rename"));
  const char* target = std::getenv("WYN_RENAME_TARGET");
  const char* action = std::getenv("WYN_RENAME_ACTION");
  if (target == nullptr || action == nullptr || std::strcmp(to, target) != 0) return real(from, to);
  if (std::strcmp(action, "fail") == 0) {
    errno = ENOSPC;
    return -1;
  }
  if (std::strcmp(action, "kill-before") == 0) ::raise(SIGKILL);
  const int result = real(from, to);
  if (result == 0 && std::strcmp(action, "kill-after") == 0) ::raise(SIGKILL);
  return result;
}
