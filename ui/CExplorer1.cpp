#include "ui/CExplorer1.h"

#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QApplication>

namespace wyn {

namespace {

// Off the record: no cache, cookies or history written anywhere.
QWebEngineProfile* LauncherProfile() {
  static QWebEngineProfile* profile = new QWebEngineProfile(qApp);
  return profile;
}

}  // namespace

CExplorer1::CExplorer1(QWidget* parent) : QWebEngineView(parent) {
  setPage(new QWebEnginePage(LauncherProfile(), this));
  setContextMenuPolicy(Qt::NoContextMenu);
}

void CExplorer1::WarmUp() {
  // The engine starts with the first page of a profile; this one is thrown away again.
  delete new QWebEnginePage(LauncherProfile());
}

void CExplorer1::Navigate(const std::string& url) {
  if (url.empty()) {
    setHtml(QString());
    return;
  }
  load(QUrl(QString::fromStdString(url)));
}

}  // namespace wyn
