#pragma once

#include <string>
#include <vector>

namespace wyn {

// The descriptor under which a started program receives the one the launcher hands over.
constexpr int kHandOverDescriptor = 3;

// Finds a program as Windows does for a command line without a separate program name: a
// name with a '/' is taken as it is; otherwise the current directory comes first, then PATH.
// Empty when nothing executable is found.
std::string ResolveProgram(const std::string& name);

// Starts the program with exactly this argv, in the current directory, with the launcher's
// environment and without a shell; does not wait for it. False when it could not be started.
// A descriptor given as handOver is passed on to the program as its descriptor 3; no other
// descriptor of the launcher reaches it.
bool StartProcess(const std::string& program, const std::vector<std::string>& argv, int handOver = -1);

}  // namespace wyn
