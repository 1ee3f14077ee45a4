/*
 * Routes message boxes to the owning window, else to the installed presenter, else to standard
 * error.
 */
#include "state/WindowPort.h"

#include <atomic>
#include <cstdio>

namespace wyn {

namespace {
// Atomic, so SetMessagePresenter and ShowMessage may run on different threads without a data race.
std::atomic<MessagePresenter> presenter{nullptr};
}

void Notify(WindowPort* port, WindowNotification n, uint32_t value) {
  if (port != nullptr) port->Post(n, value);
}

void ShowMessage(WindowPort* owner, const std::string& text, const std::string& caption, const std::string& detail) {
  if (owner != nullptr) {
    owner->ShowMessage(text, caption, detail);
    return;
  }
  if (MessagePresenter show = presenter.load()) {
    show(text, caption, detail);
    return;
  }
  std::fprintf(stderr, "[%s] %s%s%s\n", caption.c_str(), text.c_str(), detail.empty() ? "" : "\n", detail.c_str());
  std::fflush(stderr);
}

// Returns the previous presenter; passing nullptr restores the standard-error fallback.
MessagePresenter SetMessagePresenter(MessagePresenter p) { return presenter.exchange(p); }

}  // namespace wyn
