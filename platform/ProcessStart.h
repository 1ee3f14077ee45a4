#pragma once

#include <string>
#include <vector>

namespace wyn {

// Finds a program as Windows does for a command line without a separate program name: a
// name with a '/' is taken as it is; otherwise the current directory comes first, then PATH.
// Empty when nothing executable is found.
std::string ResolveProgram(const std::string& name);

// Starts the program with exactly this argv, in the current directory, with the launcher's
// environment and without a shell; does not wait for it. False when it could not be started.
bool StartProcess(const std::string& program, const std::vector<std::string>& argv);

}  // namespace wyn
