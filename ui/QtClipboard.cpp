#include "ui/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace wyn {

std::optional<std::string> QtClipboard::Read(const std::string& format) {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  const QString name = QString::fromStdString(format);
  if (data == nullptr || !data->hasFormat(name)) return std::nullopt;
  const QByteArray bytes = data->data(name);
  if (bytes.isEmpty()) return std::nullopt;  // an empty entry: the key was taken
  return bytes.toStdString();
}

void QtClipboard::Withdraw(const std::string& format) {
  // The other formats stay; the portal key is replaced by an empty entry.
  const QMimeData* current = QGuiApplication::clipboard()->mimeData();
  auto* replacement = new QMimeData;
  if (current != nullptr) {
    for (const QString& f : current->formats()) replacement->setData(f, current->data(f));
  }
  replacement->setData(QString::fromStdString(format), QByteArray());
  QGuiApplication::clipboard()->setMimeData(replacement);
}

}  // namespace wyn
