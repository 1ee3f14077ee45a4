#include "ui/QtMessages.h"

#include <QMessageBox>
#include <QString>

#include "state/WindowPort.h"

namespace wyn {

namespace {
void ShowQtMessage(const std::string& text, const std::string& caption) {
  QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(caption), QString::fromStdString(text),
                  QMessageBox::Ok);
  box.exec();
}
}  // namespace

void UseQtMessageBoxes() { SetMessagePresenter(&ShowQtMessage); }

}  // namespace wyn
