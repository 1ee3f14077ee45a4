/*
 * Wraps posix_spawn to start test programs with their output either discarded or piped back, waits
 * for their exit, and kills processes by executable through /proc.
 */
#include "tests/support/Spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

extern char** environ;

namespace wyn::test {

namespace {

pid_t Spawn(const std::vector<std::string>& args, posix_spawn_file_actions_t& actions) {
  std::vector<char*> argv;
  // The pointers point into args, which must stay alive until posix_spawn returns; the final null
  // ends the list.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // argv[0] is used as a path, not looked up in PATH, so callers pass full paths.
  if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  // The actions are destroyed here, so callers hand them over and must not destroy them again.
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace

pid_t SpawnQuiet(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  return Spawn(argv, actions);
}

pid_t SpawnReadingFirstLine(const std::vector<std::string>& argv, std::string& firstLine) {
  firstLine.clear();
  int out[2];
  if (::pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const pid_t pid = Spawn(argv, actions);
  ::close(out[1]);
  FILE* from = ::fdopen(out[0], "r");
  char line[256] = {};
  // fgets keeps the newline and stops after 255 characters, which is why LockHolder compares with
  // "held\n".
  if (pid > 0 && std::fgets(line, sizeof line, from) != nullptr) firstLine = line;
  std::fclose(from);
  return pid;
}

int WaitForExit(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int KillProgram(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::canonical(path, ec);
  if (ec) return 0;
  int killed = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code linkError;
    if (std::filesystem::read_symlink(entry.path() / "exe", linkError) == program) {
      ::kill(std::stoi(pid), SIGKILL);
      ++killed;
    }
  }
  return killed;
}

}  // namespace wyn::test
