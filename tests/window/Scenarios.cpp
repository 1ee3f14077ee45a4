#include "tests/window/Scenarios.h"

#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <cstdio>
#include <filesystem>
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

void PressEsc(QWidget* window) {
  clickedAt = clock.elapsed();
  QTest::keyClick(window, Qt::Key_Escape);
}

// A real key press goes to the widget that has the keyboard focus (a page's view, a control),
// not to the dialog object: says which one, then presses the key there.
void PressEscWhereTheFocusIs(QWidget* window) {
  QWidget* focus = QApplication::focusWidget();
  Say(std::string("focus on ") + (focus == nullptr ? "nothing" : focus->metaObject()->className()));
  clickedAt = clock.elapsed();
  QTest::keyClick(focus != nullptr ? focus : window, Qt::Key_Escape);
  // Esc ends the launcher at once: a launcher still running seconds later did not take it.
  QTimer::singleShot(5000, [] {
    Say("still running 5 s after Esc");
    std::_Exit(98);
  });
}

// A file of the update is being put in place: its temporary file stands in the staging folder.
bool ApplyingAFile() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(".wyn/tmp", ec)) {
    if (entry.path().filename().string().rfind(".wyn-tmp-", 0) == 0) return true;
  }
  return false;
}

// Esc ends the launcher's modal run whatever the update thread is doing: the window is run
// as the launcher runs it, and the process must end with the run's exit code, never a crash.
int EscScenario(const std::string& name) {
  // The launcher's own modal run, which ends the process when it returns.
  QWidget* window = nullptr;
  QTimer::singleShot(0, [&window, name] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (qobject_cast<CLauncherDlg*>(w) != nullptr) window = w;
    }
    auto* dialog = qobject_cast<CLauncherDlg*>(window);
    QWidget* agree = dialog->Control(1021);
    const auto agreeUsable = [agree] { return agree->isVisible() && agree->isEnabled(); };
    if (name == "esc-during-countdown") {
      When([agree] { return agree->isVisible(); }, [dialog] { PressEsc(dialog); });
      return;
    }
    // The same where the keyboard focus is, in every phase: the window's pages loading before
    // the agreement, the countdown, the download after "Agree", the window after the update.
    if (name == "esc-focus-before-agreement") {
      When([] { return launcherState.statusText.Get() == "Connecting to Update Server..."; },
           [dialog] { PressEscWhereTheFocusIs(dialog); });
      return;
    }
    if (name == "esc-focus-during-countdown") {
      When([agree] { return agree->isVisible(); }, [dialog] { PressEscWhereTheFocusIs(dialog); });
      return;
    }
    // "Agree" with a real key: Space on the button that has the focus once it is usable.
    When(agreeUsable, [agree] {
      agree->setFocus();
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    });
    if (name == "esc-focus-during-download") {
      When([] { return launcherState.currentFile.Get() == "run_dest/data/a.bin"; },
           [dialog] { PressEscWhereTheFocusIs(dialog); });
      return;
    }
    if (name == "esc-focus-after-update") {
      // The player has clicked into the news page: the focus is in the page's view.
      When([dialog] { return dialog->Control(1006)->isEnabled(); },
           [dialog] {
             dialog->Control(1012)->setFocus();
             QTimer::singleShot(300, [dialog] { PressEscWhereTheFocusIs(dialog); });
           });
      return;
    }
    if (name == "esc-during-download") {
      When([] { return launcherState.currentFile.Get() == "run_dest/data/a.bin"; }, [dialog] { PressEsc(dialog); });
    } else {
      When(&ApplyingAFile, [dialog] { PressEsc(dialog); });
    }
  });
  CLauncherDlg::RunModal(StartLikeTheWorkingCopy());
}

int MainWindowScenario(const std::string& name) {
  if (name.rfind("esc-", 0) == 0) return EscScenario(name);
  auto* window = new CLauncherDlg(StartLikeTheWorkingCopy());
  QWidget* agree = window->Control(1021);
  const auto agreeUsable = [agree] { return agree->isVisible() && agree->isEnabled(); };
  if (name == "quit-before-paint") {
    Click(window->Control(3));
    return 99;
  }
  window->show();
  if (name == "website-without-browser") {
    Click(window->Control(1009));
    return 99;
  }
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
  SetMessageBoxObserver([dialog](const std::string& text, const std::string&, const std::string& detail) {
    auto* list = qobject_cast<QTreeWidget*>(dialog->Control(1007));
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      Say("row " + list->topLevelItem(i)->text(0).toStdString() + " | " + list->topLevelItem(i)->text(1).toStdString());
    Say("message " + text + (detail.empty() ? "" : " | " + detail));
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
  SetMessageBoxObserver([](const std::string& text, const std::string&, const std::string& detail) {
    Say("message " + text + (detail.empty() ? "" : " | " + detail));
  });
  // A scenario ends the process at once, as the launcher does: no teardown of the web engine
  // (whose pages may still be loading) after it.
  const int code = name == "verify" ? VerifyScenario() : MainWindowScenario(name);
  std::fflush(nullptr);
  std::_Exit(code);
}

ScenarioResult RunScenarioProcess(const std::string& name, const std::string& wrapper) {
  ScenarioResult result;
  char self[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  const std::string program = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
  result.exitCode = RunCommand(wrapper + (wrapper.empty() ? "" : " ") + "'" + program + "' --scenario " + name,
                               &result.output);
  return result;
}

}  // namespace wyn::test
