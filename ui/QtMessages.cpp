#include "ui/QtMessages.h"

#include <QLabel>
#include <QMessageBox>
#include <QString>

#include "state/WindowPort.h"

namespace wyn {

namespace {

MessageBoxObserver& Observer() {
  static MessageBoxObserver observer;
  return observer;
}

void ShowOwnerless(const std::string& text, const std::string& caption, const std::string& detail) {
  ShowMessageBox(nullptr, text, caption, detail);
}

}  // namespace

void ShowMessageBox(QWidget* owner, const std::string& text, const std::string& caption, const std::string& detail) {
  if (Observer()) {
    Observer()(text, caption, detail);
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok,
                  owner);
  // The launcher's own words stay as they are; the cause is a second paragraph under them.
  if (!detail.empty()) box.setInformativeText(QString::fromStdString(detail));
  // An address or a cause may be copied from the box.
  for (QLabel* label : box.findChildren<QLabel*>()) label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  box.exec();
}

void SetMessageBoxObserver(MessageBoxObserver observer) { Observer() = std::move(observer); }

void UseQtMessageBoxes() { SetMessagePresenter(&ShowOwnerless); }

}  // namespace wyn
