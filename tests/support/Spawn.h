#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace wyn::test {

// Starts argv[0] with argv, its output and errors thrown away; -1 when it did not start.
pid_t SpawnQuiet(const std::vector<std::string>& argv);

// Starts argv[0] with argv and reads the first line it prints (empty when it printed none
// before closing its output); -1 when it did not start.
pid_t SpawnReadingFirstLine(const std::vector<std::string>& argv, std::string& firstLine);

// Waits for the process; its exit code, or -1 when a signal ended it.
int WaitForExit(pid_t pid);

// Kills (SIGKILL) every process that runs the program file at path; returns how many.
int KillProgram(const std::string& path);

}  // namespace wyn::test
