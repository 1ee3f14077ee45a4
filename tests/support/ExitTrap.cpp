/*
 * Replaces the exit handler with one that throws ExitCalled carrying the code, catches it, then
 * restores the previous handler.
 */
#include "tests/support/ExitTrap.h"

#include "platform/AtomicFile.h"
#include "platform/ProcessExit.h"

namespace wyn::test {

namespace {
struct ExitCalled {
  int code;
};
[[noreturn]] void ThrowExit(int code) { throw ExitCalled{code}; }
}  // namespace

int RunExpectingExit(const std::function<void()>& body) {
  const ExitHandler previous = SetExitHandler(&ThrowExit);
  int code = -1;
  try {
    body();
  } catch (const ExitCalled& e) {
    code = e.code;
    ReopenTemporaryFiles();  // the process goes on after its "end"
  }
  SetExitHandler(previous);
  return code;
}

}  // namespace wyn::test
