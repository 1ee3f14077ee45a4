#include "ui/CExplorer1.h"

#include <QApplication>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace wyn {

namespace {

// Off the record: no cache, cookies or history written anywhere.
QWebEngineProfile* LauncherProfile() {
  static QWebEngineProfile* profile = new QWebEngineProfile(qApp);
  return profile;
}

// Chromium's code for a load given up because another one replaced it: not a failure.
constexpr int kLoadAborted = -3;

}  // namespace

CExplorer1::CExplorer1(QWidget* parent) : QWebEngineView(parent) {
  setPage(new QWebEnginePage(LauncherProfile(), this));
  setContextMenuPolicy(Qt::NoContextMenu);
  // The engine's error page names hosts and codes a player can do nothing with.
  page()->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
  connect(page(), &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus || info.url() != m_requested) return;
    // A page the server answered with an error status is the publisher's own page: it stays.
    if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain || info.errorCode() == kLoadAborted) return;
    ShowQuietPage();
  });
}

void CExplorer1::WarmUp() {
  // The engine starts with the first page of a profile; this one is thrown away again.
  delete new QWebEnginePage(LauncherProfile());
}

void CExplorer1::Navigate(const std::string& url) {
  m_quiet = false;
  if (url.empty()) {
    m_requested.clear();
    setHtml(QString());
    return;
  }
  m_requested = QUrl(QString::fromStdString(url));
  load(m_requested);
}

void CExplorer1::ShowQuietPage() {
  m_quiet = true;
  const QString background = palette().color(QPalette::Window).name();
  setHtml(QStringLiteral("<!DOCTYPE html><html><head><title></title></head>"
                         "<body style=\"margin:0;background:%1\"></body></html>")
              .arg(background));
}

}  // namespace wyn
