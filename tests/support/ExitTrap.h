#pragma once

#include <functional>

namespace wyn::test {

// Runs body with the process exit turned into an exception; returns the exit code the body
// asked for, or -1 when it returned normally.
int RunExpectingExit(const std::function<void()>& body);

}  // namespace wyn::test
