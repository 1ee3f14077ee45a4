// The start-up benchmark's yardstick: the barest Qt window with one web view that loads a
// page. Prints "first paint" on standard error when the window is first painted.
#include <QApplication>
#include <QPainter>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <cstdio>

class Window : public QWidget {
 protected:
  void paintEvent(QPaintEvent* event) override {
    static bool first = true;
    if (first) std::fprintf(stderr, "first paint\n");
    first = false;
    QWidget::paintEvent(event);
  }
};

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication application(argc, argv);
  Window window;
  auto* view = new QWebEngineView(&window);
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(view);
  view->load(QUrl(QString::fromLocal8Bit(argv[1])));
  window.resize(586, 592);
  window.show();
  return application.exec();
}
