#include "state/WindowPort.h"

#include <atomic>
#include <cstdio>

namespace wyn {

namespace {
std::atomic<MessagePresenter> presenter{nullptr};
}

void Notify(WindowPort* port, WindowNotification n, uint32_t value) {
  if (port != nullptr) port->Post(n, value);
}

void ShowMessage(WindowPort* owner, const std::string& text, const std::string& caption) {
  if (owner != nullptr) {
    owner->ShowMessage(text, caption);
    return;
  }
  if (MessagePresenter show = presenter.load()) {
    show(text, caption);
    return;
  }
  std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
  std::fflush(stderr);
}

MessagePresenter SetMessagePresenter(MessagePresenter p) { return presenter.exchange(p); }

}  // namespace wyn
