#pragma once

#include <QWebEngineView>
#include <string>

namespace wyn {

// One embedded web view of the launcher. The program only ever tells it which page to load;
// the page itself comes from the publisher's web server. All views share one profile that
// keeps nothing on disk.
class CExplorer1 : public QWebEngineView {
  Q_OBJECT

 public:
  explicit CExplorer1(QWidget* parent = nullptr);

  // Starts loading the page and returns at once. An empty address loads nothing and leaves
  // the view blank.
  void Navigate(const std::string& url);

  // Starts the web engine before the first view is made, so the window comes up sooner.
  static void WarmUp();
};

}  // namespace wyn
