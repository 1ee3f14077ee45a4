#include "platform/ProcessExit.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace wyn {

namespace {
std::atomic<ExitHandler> exitHandler{nullptr};
std::atomic<ExitCleanup> exitCleanup{nullptr};
// Set by the first thread that ends the process: any other thread that asks for an exit
// meanwhile waits for the end, so the process ends once, with the first code asked for.
std::atomic<bool> ending{false};

[[noreturn]] void WaitForTheEnd() {
  for (;;) ::pause();
}

// A handler that throws (tests) gives the exit back: the next one may end the process again.
struct EndingGuard {
  ~EndingGuard() { ending = false; }
};
}  // namespace

void ExitProcess(int code) {
  if (ending.exchange(true)) WaitForTheEnd();
  if (ExitCleanup cleanup = exitCleanup.load()) cleanup();
  std::fflush(nullptr);
  if (ExitHandler handler = exitHandler.load()) {
    EndingGuard guard;
    handler(code);
  }
  std::_Exit(code);
}

ExitHandler SetExitHandler(ExitHandler handler) { return exitHandler.exchange(handler); }

void SetExitCleanup(ExitCleanup cleanup) { exitCleanup = cleanup; }

}  // namespace wyn
