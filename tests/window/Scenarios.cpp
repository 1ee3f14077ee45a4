#include "tests/window/Scenarios.h"

#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

#include "platform/ProcessExit.h"
#include "state/LauncherState.h"
#include "tests/support/TempDir.h"
#include "tests/window/Installation.h"
#include "ui/CLauncherDlg.h"
#include "ui/CVerifyDlg.h"
#include "ui/QtMessages.h"

namespace wyn::test {

namespace {

QElapsedTimer clock;
qint64 clickedAt = -1;

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Every exit reports its code and, when a button was clicked, how long after the click.
[[noreturn]] void ReportExit(int code) {
  Say("exit " + std::to_string(code) + (clickedAt >= 0 ? " after " + std::to_string(clock.elapsed() - clickedAt) + " ms" : ""));
  std::_Exit(code);
}

// Runs action once, as soon as ready() holds (looked at every 20 ms).
void When(std::function<bool()> ready, std::function<void()> action) {
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, [timer, ready, action] {
    if (!ready()) return;
    timer->stop();
    timer->deleteLater();
    action();
  });
  timer->start(20);
}

void Click(QWidget* button) {
  clickedAt = clock.elapsed();
  qobject_cast<QPushButton*>(button)->click();
}

int MainWindowScenario(const std::string& name) {
  auto* window = new CLauncherDlg(StartLikeTheWorkingCopy());
  QWidget* agree = window->Control(1021);
  const auto agreeUsable = [agree] { return agree->isVisible() && agree->isEnabled(); };
  if (name == "quit-before-paint") {
    Click(window->Control(3));
    return 99;
  }
  window->show();
  if (name == "decline-during-countdown") {
    When([agree] { return agree->isVisible(); }, [window] { Click(window->Control(1022)); });
  } else if (name == "decline-after-countdown") {
    When(agreeUsable, [window] { Click(window->Control(1022)); });
  } else if (name == "quit-during-update") {
    When(agreeUsable, [agree] { Click(agree); });
    When([] { return launcherState.currentFile.Get() == "run_dest/data/a.bin"; },
         [window] {
           Say(std::string("holds a running update thread: ") + (window->HoldsRunningWorker() ? "yes" : "no"));
           Click(window->Control(3));
         });
  } else if (name == "enter-game") {
    When(agreeUsable, [agree] { Click(agree); });
    When([window] { return window->Control(1006)->isEnabled(); }, [window] { Click(window->Control(1006)); });
  } else if (name == "quit-after-update") {
    When(agreeUsable, [agree] { Click(agree); });
    When([window] { return window->Control(1006)->isEnabled(); },
         [window] {
           Say(std::string("holds a running update thread: ") + (window->HoldsRunningWorker() ? "yes" : "no"));
           Click(window->Control(3));
         });
  } else {
    return 98;
  }
  return qApp->exec() == 0 ? 99 : 97;
}

int VerifyScenario() {
  auto* dialog = new CVerifyDlg;
  SetMessageBoxObserver([dialog](const std::string& text, const std::string&) {
    auto* list = qobject_cast<QTreeWidget*>(dialog->Control(1007));
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      Say("row " + list->topLevelItem(i)->text(0).toStdString() + " | " + list->topLevelItem(i)->text(1).toStdString());
    Say("message " + text);
  });
  dialog->exec();
  return 99;
}

}  // namespace

int RunScenario(const std::string& name) {
  int argc = 1;
  char program[] = "wyn_window_tests";
  char* argv[] = {program, nullptr};
  QApplication application(argc, argv);
  clock.start();
  SetExitHandler(&ReportExit);
  SetMessageBoxObserver([](const std::string& text, const std::string&) { Say("message " + text); });
  if (name == "verify") return VerifyScenario();
  return MainWindowScenario(name);
}

ScenarioResult RunScenarioProcess(const std::string& name) {
  ScenarioResult result;
  result.exitCode = RunCommand("/proc/" + std::to_string(::getpid()) + "/exe --scenario " + name, &result.output);
  return result;
}

}  // namespace wyn::test
