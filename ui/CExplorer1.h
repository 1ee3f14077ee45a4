#pragma once

#include <QUrl>
#include <QWebEngineView>
#include <string>

namespace wyn {

// One embedded web view of the launcher. The program only ever tells it which page to load;
// the page itself comes from the publisher's web server. All views share one profile that
// keeps nothing on disk. A page that cannot be reached (no server, no network) leaves a quiet
// empty page in the window's colour, never the web engine's own error page; the next
// Navigate loads the real page again.
class CExplorer1 : public QWebEngineView {
  Q_OBJECT

 public:
  explicit CExplorer1(QWidget* parent = nullptr);

  // Starts loading the page and returns at once. An empty address loads nothing and leaves
  // the view blank.
  void Navigate(const std::string& url);
  // The address last asked for (empty for a blank view).
  const QUrl& Requested() const { return m_requested; }
  // The page on view is the quiet stand-in for a page that could not be loaded.
  bool ShowsQuietPage() const { return m_quiet; }

  // Starts the web engine before the first view is made, so the window comes up sooner.
  static void WarmUp();

 private:
  void ShowQuietPage();

  QUrl m_requested;
  bool m_quiet = false;
};

}  // namespace wyn
