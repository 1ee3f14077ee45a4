// Qt Test of the launcher's windows, on the offscreen platform. Started with --scenario NAME,
// the binary runs one scenario that ends the process instead (see Scenarios.h).
#include <QApplication>
#include <QtTest>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "tests/window/Scenarios.h"
#include "platform/ProcessExit.h"
#include "ui/WebEngineSetup.h"

QObject* NewMainWindowTest();
QObject* NewVerifyDialogTest();

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-background-networking");
  wyn::PrepareWebEngine();
  if (argc == 3 && std::strcmp(argv[1], "--scenario") == 0) return wyn::test::RunScenario(argv[2]);

  // Nothing tested in this process may end it: that would pass for success.
  wyn::SetExitHandler([](int code) {
    std::fprintf(stderr, "FAIL: the process was ended with exit code %d inside a test\n", code);
    std::_Exit(70);
  });
  QApplication application(argc, argv);
  int failed = 0;
  for (auto make : {&NewMainWindowTest, &NewVerifyDialogTest}) {
    std::unique_ptr<QObject> test(make());
    failed += QTest::qExec(test.get(), argc, argv);
  }
  return failed == 0 ? 0 : 1;
}
