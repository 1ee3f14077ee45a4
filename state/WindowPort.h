#pragma once

#include <cstdint>
#include <string>

#include "state/WindowNotification.h"

namespace wyn {

// The engine's only way to the user interface. A front end implements it on its own thread:
// Post never blocks and keeps the order of one sender; the other calls block the caller
// until the user interface has carried them out.
class WindowPort {
 public:
  virtual ~WindowPort() = default;

  virtual void Post(WindowNotification n, uint32_t value) = 0;
  // Shows a message box owned by the window and returns when it was closed. detail, when not
  // empty, is the cause in words (the server, its reply, the system's error text), shown
  // beside the text.
  virtual void ShowMessage(const std::string& text, const std::string& caption, const std::string& detail) = 0;
  // Runs the agreement gate; true when the player agreed.
  virtual bool WaitForAgreement() = 0;
  virtual void HideAgreementView() = 0;
};

// Raises n at the window; a null port ("no window") raises nothing.
void Notify(WindowPort* port, WindowNotification n, uint32_t value = 0);

// A message box owned by the window, or, with a null port, an application message box
// without owner. Returns when it was closed.
void ShowMessage(WindowPort* owner, const std::string& text, const std::string& caption,
                 const std::string& detail = {});

// Where message boxes without owner go. The desktop front end shows them; the console front
// end prints them. Without a presenter they are written to standard error.
using MessagePresenter = void (*)(const std::string& text, const std::string& caption, const std::string& detail);
MessagePresenter SetMessagePresenter(MessagePresenter presenter);

}  // namespace wyn
