#pragma once

#include <functional>
#include <string>

class QWidget;

namespace wyn {

// Shows the launcher's message boxes without owner as Qt message boxes.
void UseQtMessageBoxes();

// A message box with an OK button, owned by owner (none when null); returns when it was
// closed. detail, when not empty, is shown as a second paragraph under the text: the cause
// in words. On the window's thread only.
void ShowMessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                    const std::string& detail = {});

// Tests see the message boxes here instead of on the screen: the observer is called in place
// of showing one (and the box counts as closed at once). Empty: boxes are shown.
using MessageBoxObserver =
    std::function<void(const std::string& text, const std::string& caption, const std::string& detail)>;
void SetMessageBoxObserver(MessageBoxObserver observer);

}  // namespace wyn
