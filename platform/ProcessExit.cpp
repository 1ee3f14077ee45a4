#include "platform/ProcessExit.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace wyn {

namespace {
std::atomic<ExitHandler> exitHandler{nullptr};
}

void ExitProcess(int code) {
  std::fflush(nullptr);
  if (ExitHandler handler = exitHandler.load()) handler(code);
  std::_Exit(code);
}

ExitHandler SetExitHandler(ExitHandler handler) { return exitHandler.exchange(handler); }

}  // namespace wyn
