#pragma once

#include <string>

namespace wyn::test {

// Scenarios that end the process: each runs in a process of its own (the test binary started
// again with --scenario NAME in an installation), so that its exit code is the real one.
// What the scenario saw is printed on standard output, one fact per line.
int RunScenario(const std::string& name);

struct ScenarioResult {
  int exitCode = -1;
  std::string output;
};
// Runs the scenario in a new process in the current directory; wrapper, when given, is put
// in front of the command (an env or unshare command line of the test's own).
ScenarioResult RunScenarioProcess(const std::string& name, const std::string& wrapper = {});

}  // namespace wyn::test
