/*
 * Finds and starts programs. ResolveProgram looks for an executable regular file first in the
 * current directory, then in PATH. StartProcess spawns the program with posix_spawn and can pass
 * one descriptor on as descriptor 3.
 */
#include "platform/ProcessStart.h"

#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace wyn {

namespace {
bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}
}  // namespace

std::string ResolveProgram(const std::string& name) {
  if (name.empty()) return {};
  // A name with a slash is returned unchecked; StartProcess reports a failure if it cannot be run.
  if (name.find('/') != std::string::npos) return name;
  if (IsExecutableFile("./" + name)) return "./" + name;
  const char* path = std::getenv("PATH");
  // When PATH is unset, /usr/bin:/bin is searched.
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The <= lets the part after the last colon be read. Empty entries, as in "a::b" or a trailing
  // colon, are skipped rather than taken as the current directory.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    if (!dir.empty() && IsExecutableFile(dir + "/" + name)) return dir + "/" + name;
    start = end + 1;
  }
  return {};
}

bool StartProcess(const std::string& program, const std::vector<std::string>& argv, int handOver) {
  if (program.empty()) return false;
  std::vector<char*> args;
  // The pointers refer into argv, which outlives the posix_spawn call.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 leaves the copy open across exec (the original stays close-on-exec).
  if (handOver >= 0) posix_spawn_file_actions_adddup2(&actions, handOver, kHandOverDescriptor);
  pid_t pid = 0;
  const int error = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error instead of setting errno, so the error is copied into errno for
  // callers.
  errno = error;
  return error == 0;
}

}  // namespace wyn
