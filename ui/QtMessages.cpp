#include "ui/QtMessages.h"

#include <QMessageBox>
#include <QString>

#include "state/WindowPort.h"

namespace wyn {

namespace {

MessageBoxObserver& Observer() {
  static MessageBoxObserver observer;
  return observer;
}

void ShowOwnerless(const std::string& text, const std::string& caption) { ShowMessageBox(nullptr, text, caption); }

}  // namespace

void ShowMessageBox(QWidget* owner, const std::string& text, const std::string& caption) {
  if (Observer()) {
    Observer()(text, caption);
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok,
                  owner);
  box.exec();
}

void SetMessageBoxObserver(MessageBoxObserver observer) { Observer() = std::move(observer); }

void UseQtMessageBoxes() { SetMessagePresenter(&ShowOwnerless); }

}  // namespace wyn
