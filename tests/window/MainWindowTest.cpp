// The main window on the offscreen platform, against real FTP and web servers on loopback.
#include <QComboBox>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QApplication>
#include <QtTest>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <set>

#include "state/LauncherState.h"
#include "state/PlayerControls.h"
#include "resources/DialogTemplates.h"
#include "state/RunReport.h"
#include "state/StartupValues.h"
#include "tests/support/UpdatePeer.h"
#include "tests/window/Installation.h"
#include "tests/window/Scenarios.h"
#include "ui/CExplorer1.h"
#include "ui/DesktopSession.h"
#include "ui/CLauncherDlg.h"
#include "ui/DialogUnits.h"
#include "ui/QtMessages.h"
#include "update/CAutoUpdater.h"
#include "transfer/CFtpDownloader.h"
#include "update/UpdateDriver.h"

namespace wyn::test {

namespace {

using Ids = std::set<int>;

Ids VisibleControls(const CLauncherDlg& window) {
  Ids visible;
  for (const ControlTemplate& c : LauncherDialogTemplate().controls) {
    if (window.Control(c.id)->isVisible()) visible.insert(c.id);
  }
  return visible;
}

const Ids kWaiting = {1006, 3, 4, 1000, 1001, 1002, 1003, 1005, 1009, 1011, 1012, 1008, 1019, 1027};
// The status line stays, below the agreement's page: it says what the update will fetch.
const Ids kAgreement = {1001, 1021, 1022, 1027};
const Ids kUpdating = {1006, 3, 4, 1000, 1001, 1002, 1003, 1004, 1005, 1009, 1011, 1012, 1008, 1019};

// How often the update thread was started, when CountWorkerStarts() made it only count.
std::atomic<int> workerStarts{0};
void CountWorkerStarts() {
  CLauncherDlg::SetWorkerProcedure([](WindowPort*) {
    ++workerStarts;
    return 0u;
  });
}

std::string Path(const CExplorer1* view) { return view->url().path().toStdString(); }

// A window whose update thread is waited for before the window goes, also when a test fails
// half-way: the thread must never act on a window that is gone.
class TestedWindow : public CLauncherDlg {
 public:
  using CLauncherDlg::CLauncherDlg;
  ~TestedWindow() override {
    QElapsedTimer waited;
    waited.start();
    while (WorkerRunning() && waited.elapsed() < 30000) QTest::qWait(20);
    if (WorkerRunning()) qFatal("the update thread did not end");
  }
};

}  // namespace

// Stands for the desktop's browser.
class PageRecorder : public QObject {
  Q_OBJECT

 public:
  QStringList opened;

 public slots:
  void Open(const QUrl& url) { opened << url.toString(); }
};

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    CLauncherDlg::SetWorkerProcedure([](WindowPort* window) { return UpdateThreadProc(window); });
    SetMessageBoxObserver([](const std::string& text, const std::string&, const std::string&) { QFAIL(text.c_str()); });
  }
  void cleanup() { SetMessageBoxObserver({}); }

  void templateLayout() {
    Installation installation;
    TestedWindow window(StartLikeTheWorkingCopy());
    const DialogBaseUnits units = BaseUnitsOf(window.font());
    QCOMPARE(window.size(), ToPixels(units, 0, 0, 335, 338).size());
    QCOMPARE(window.windowTitle(), QStringLiteral("WYNUpdate"));
    QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(window.windowFlags() & Qt::WindowCloseButtonHint));
    QCOMPARE(window.Control(1000)->geometry(), ToPixels(units, 6, 234, 322, 12));
    QCOMPARE(window.Control(1022)->geometry(), ToPixels(units, 182, 264, 43, 16));
    // The hidden controls exist with their captions.
    QCOMPARE(window.ControlAs<QPushButton>(5)->text(), QStringLiteral("选择网络"));
    QCOMPARE(window.ControlAs<QPushButton>(1010)->text(), QStringLiteral("新手指南"));
    QCOMPARE(window.ControlAs<QLabel>(1017)->text(), QStringLiteral("选择更新点："));
    auto* points = window.ControlAs<QComboBox>(1016);
    QCOMPARE(points->count(), 2);
    QCOMPARE(points->currentText(), QStringLiteral("中国电信"));
    for (int id : {5, 1010, 1016, 1017, 1004, 1021, 1022, 1028}) QVERIFY(window.Control(id)->isHidden());
    // The banner of the first partner portal.
    QCOMPARE(window.ControlAs<QLabel>(1019)->pixmap().size(), QSize(560, 92));
    TestedWindow partner(StartLikeTheWorkingCopy(1001));
    QCOMPARE(partner.ControlAs<QLabel>(1019)->pixmap().size(), QSize(559, 108));
    QCOMPARE(partner.ControlAs<QLabel>(1019)->size(), QSize(559, 108));
  }

  void phasesOfAnUpdateRun() {
    // The first look for the version file stalls, so the waiting phase can be seen.
    CFtpDownloader::transferTimings.stallMs = 1500;
    Installation installation({"stall:run_dest/ver:1"});
    TestedWindow window(StartLikeTheWorkingCopy());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(CLauncherDlg::WorkerStarted());

    // Waiting: the pages load once the configuration has been read.
    QCOMPARE(VisibleControls(window), kWaiting);
    QVERIFY(!window.Control(1006)->isEnabled() && !window.Control(4)->isEnabled());
    auto* title = window.ControlAs<CExplorer1>(1005);
    auto* tabView = window.ControlAs<CExplorer1>(1012);
    QTRY_COMPARE(title->title(), QStringLiteral("WYN"));
    QTRY_COMPARE(tabView->title(), QStringLiteral("News"));
    QCOMPARE(Path(title), std::string("/gameinfo/title.php"));
    QVERIFY(window.ControlAs<QTabWidget>(1011)->geometry().contains(tabView->geometry()));

    // Agreement: only the agreement and its two buttons; "Agree" usable after three seconds.
    auto* agree = window.ControlAs<QPushButton>(1021);
    QStringList captions;
    QElapsedTimer sinceGate;
    qint64 usableAfter = -1;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, [&] {
      // The countdown's captions, from the first one on.
      if (!agree->isVisible() || (captions.isEmpty() && agree->text() != "Agree (3)")) return;
      if (!sinceGate.isValid()) sinceGate.start();
      if (captions.isEmpty() || captions.back() != agree->text()) captions << agree->text();
      if (agree->isEnabled() && usableAfter < 0) usableAfter = sinceGate.elapsed();
    });
    sampler.start(20);
    QTRY_VERIFY_WITH_TIMEOUT(usableAfter >= 0, 15000);
    sampler.stop();
    QCOMPARE(captions, QStringList({"Agree (3)", "Agree (2)", "Agree (1)", "Agree"}));
    QVERIFY2(usableAfter >= 2800, qPrintable(QString::number(usableAfter)));
    QCOMPARE(VisibleControls(window), kAgreement);
    QCOMPARE(window.Control(1027)->width(), window.Control(1028)->width());
    QVERIFY(window.Control(1027)->geometry().bottom() < window.Control(1001)->y());
    QCOMPARE(window.StatusLine(), QStringLiteral("An update is ready: 3 new or changed files, 70.0 KB"));
    QTRY_COMPARE(window.ControlAs<CExplorer1>(1027)->title(), QStringLiteral("User agreement"));

    // Updating, then ready: the agreement goes, the other controls come back.
    QTest::mouseClick(agree, Qt::LeftButton);
    QTRY_VERIFY(agree->isHidden() && window.Control(1027)->isHidden());
    QCOMPARE(VisibleControls(window), kUpdating);
    QVERIFY(!window.Control(1006)->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(window.Control(1006)->isEnabled(), 15000);
    QVERIFY(window.Control(4)->isEnabled());
    QCOMPARE(VisibleControls(window), kUpdating);
    QCOMPARE(window.ControlAs<QLabel>(1001)->text(), QStringLiteral("Press the button \"Enter Game\" to start game"));
    QCOMPARE(window.ControlAs<QLabel>(1003)->text(), QStringLiteral("3 / 3"));
    auto* bar = window.ControlAs<QProgressBar>(1000);
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(!window.HoldsRunningWorker());
    QCOMPARE(ReadFile("b.txt"), std::string("bee"));

    // The tab view follows the tabs, and ConfigLoaded brings back the first one.
    auto* tabs = window.ControlAs<QTabWidget>(1011);
    tabs->setCurrentIndex(1);
    QTRY_COMPARE(tabView->title(), QStringLiteral("Events"));
    QCOMPARE(Path(tabView), std::string("/gameinfo/activity.php"));
    tabs->setCurrentIndex(2);
    QTRY_COMPARE(tabView->title(), QStringLiteral("Updates"));
    QCOMPARE(Path(tabView), std::string("/gameinfo/version.php"));
    window.OnNotification(WindowNotification::ConfigLoaded, 0);
    QCOMPARE(tabs->currentIndex(), 0);
    QTRY_COMPARE(tabView->title(), QStringLiteral("News"));
    CFtpDownloader::transferTimings = {};
  }

  void progressTexts_data() {
    QTest::addColumn<uint>("rate");
    QTest::addColumn<QString>("speed");
    QTest::newRow("no rate yet") << 0u << "calculating speed...";
    QTest::newRow("999") << 999u << "999 KB/s";
    QTest::newRow("1000") << 1000u << "1.0 MB/s";
    QTest::newRow("1050") << 1050u << "1.1 MB/s";
    QTest::newRow("12345") << 12345u << "12.3 MB/s";
  }
  void progressTexts() {
    QFETCH(uint, rate);
    QFETCH(QString, speed);
    Installation installation;
    TestedWindow window(StartLikeTheWorkingCopy());
    launcherState.currentRate = rate;
    window.OnSpeedTimer();
    QCOMPARE(window.ControlAs<QLabel>(1002)->text(), speed);
    launcherState.currentRate = 5;
    window.OnNotification(WindowNotification::RateChanged, 0);
    QCOMPARE(window.ControlAs<QLabel>(1002)->text(), speed);  // the speed changes only on the timer

    launcherState.filesDone = 2;
    launcherState.totalFiles = 5;
    window.OnNotification(WindowNotification::FileCountChanged, 0);
    QCOMPARE(window.ControlAs<QLabel>(1003)->text(), QStringLiteral("2 / 5"));
    auto* fileName = window.ControlAs<QLabel>(1001);
    for (const auto& [path, shown] : std::vector<std::pair<std::string, QString>>{
             {"run_dest/data/a.txt", "a.txt"}, {"whole", "whole"}, {"run_dest/dir/", ""}}) {
      launcherState.currentFile.Set(path);
      window.OnNotification(WindowNotification::FileChanged, 0);
      QCOMPARE(fileName->text(), shown);
    }
    launcherState.statusText.Set("Update in progress...");
    window.OnNotification(WindowNotification::StatusChanged, 0);
    QCOMPARE(fileName->text(), QStringLiteral("Update in progress..."));
    launcherState.totalBytes = 400;
    launcherState.bytesDone = 100;
    window.OnNotification(WindowNotification::ProgressChanged, 0);
    auto* bar = window.ControlAs<QProgressBar>(1000);
    QCOMPARE(bar->maximum(), 400);
    QCOMPARE(bar->value(), 100);
  }

  void twoPaintsStartOneThread() {
    Installation installation;
    std::atomic<int>& starts = workerStarts;
    starts = 0;
    CountWorkerStarts();
    TestedWindow window(StartLikeTheWorkingCopy());
    QVERIFY(!CLauncherDlg::WorkerStarted());  // no thread before the first paint
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.repaint();
    window.repaint();
    QTRY_COMPARE(starts.load(), 1);
    QTest::qWait(100);
    QCOMPARE(starts.load(), 1);
  }

  void emptyAddressesShowBlankViews() {
    Installation installation;
    TestedWindow window(StartLikeTheWorkingCopy(1002));  // the second partner portal: no pages
    window.OnNotification(WindowNotification::ConfigLoaded, 0);
    auto* title = window.ControlAs<CExplorer1>(1005);
    QTest::qWait(300);
    QVERIFY(title->url().isEmpty() || title->url().toString() == "about:blank");
    for (const std::string& path : installation.web().Requested())
      QVERIFY2(path.rfind("/gameinfo/", 0) != 0, path.c_str());
  }

  void exits_data() {
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QStringList>("rules");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("seen");
    QTest::addColumn<int>("repeats");
    QTest::addColumn<QString>("wrapper");
    QTest::newRow("Quit before the first paint") << "quit-before-paint" << QStringList() << 1 << "exit 1" << 1 << "";
    QTest::newRow("Quit during an update") << "quit-during-update" << QStringList{"stall:run_dest/data/a.bin"} << 1
                                           << "holds a running update thread: yes" << 1 << "";
    QTest::newRow("Quit after the update") << "quit-after-update" << QStringList() << 1
                                           << "holds a running update thread: no" << 1 << "";
    QTest::newRow("Decline during the countdown") << "decline-during-countdown" << QStringList() << 6 << "exit 6" << 1 << "";
    QTest::newRow("Decline after the countdown") << "decline-after-countdown" << QStringList() << 6 << "exit 6" << 1 << "";
    QTest::newRow("Enter Game") << "enter-game" << QStringList() << 1 << "exit 1" << 1 << "";
    // Esc ends the modal run, and so the process, whatever the update thread is doing meanwhile.
    QTest::newRow("Esc during a stalled download") << "esc-during-download" << QStringList{"stall:run_dest/data/a.bin"}
                                                   << 0 << "exit 0" << 3 << "";
    QTest::newRow("Esc during the countdown") << "esc-during-countdown" << QStringList() << 0 << "exit 0" << 3 << "";
    QTest::newRow("Esc while a large file is put in place") << "esc-during-apply" << QStringList() << 0 << "exit 0" << 3
                                                            << "";
    // Esc pressed where the keyboard focus really is (a page, a control), in every phase.
    QTest::newRow("Esc to the focus before the agreement")
        << "esc-focus-before-agreement" << QStringList{"stall:run_dest/ver:1"} << 0 << "exit 0" << 1 << "";
    QTest::newRow("Esc to the focus during the countdown") << "esc-focus-during-countdown" << QStringList() << 0
                                                           << "exit 0" << 1 << "";
    QTest::newRow("Esc to the focus during the download after Agree")
        << "esc-focus-during-download" << QStringList{"stall:run_dest/data/a.bin"} << 0 << "exit 0" << 1 << "";
    QTest::newRow("Esc to the focus after the update") << "esc-focus-after-update" << QStringList() << 0 << "exit 0"
                                                       << 1 << "";
    // No browser on the desktop: the address is shown, so the player can open it by hand.
    QTest::newRow("Website without a browser")
        << "website-without-browser" << QStringList() << 99
        << "message No web browser could be started to open this page. Open it by hand: | http://127.0.0.1:" << 1
        << "env -u BROWSER -u DEFAULT_BROWSER -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION PATH=/nonexistent";
  }
  void exits() {
    QFETCH(QString, scenario);
    QFETCH(QStringList, rules);
    QFETCH(int, code);
    QFETCH(QString, seen);
    QFETCH(int, repeats);
    QFETCH(QString, wrapper);
    std::vector<std::string> ftpRules;
    for (const QString& rule : rules) ftpRules.push_back(rule.toStdString());
    PublishedServer::Tree extra;
    if (scenario == "esc-during-apply") extra["data/large.pak"] = RandomBytes(24u << 20, 7);
    for (int k = 0; k < repeats; ++k) {
      Installation installation(ftpRules, extra);
      const ScenarioResult result = RunScenarioProcess(scenario.toStdString(), wrapper.toStdString());
      QVERIFY2(result.output.find(seen.toStdString()) != std::string::npos, result.output.c_str());
      // The process ended once, with its code: never by a signal, never a second code.
      QVERIFY2(result.exitCode == code, result.output.c_str());
      QVERIFY2(result.output.find("exit ") == result.output.rfind("exit "), result.output.c_str());
      if (scenario == "decline-during-countdown") {
        // Seen within about a second.
        const size_t after = result.output.find("after ");
        QVERIFY(after != std::string::npos);
        QVERIFY2(std::stoi(result.output.substr(after + 6)) < 1200, result.output.c_str());
        QVERIFY(!Exists("b.txt"));
      }
      if (scenario == "enter-game") {
        // The delivered game, started with " startgame " and the (empty) game command line.
        QTRY_COMPARE(ReadFile("started.txt"), std::string("startgame\n"));
      }
    }
  }

  void enterPressesTheFocusedButtonOrEndsTheRun() {
    Installation installation;
    PageRecorder recorder;
    QDesktopServices::setUrlHandler("http", &recorder, "Open");
    TestedWindow window(StartLikeTheWorkingCopy());
    CLauncherDlg::SetWorkerProcedure([](WindowPort*) { return 0u; });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* site = window.ControlAs<QPushButton>(1009);
    site->setFocus();
    QTest::keyClick(&window, Qt::Key_Return);
    QCOMPARE(recorder.opened, QStringList{QString::fromStdString(installation.web().origin() + "/")});
    QVERIFY(window.isVisible());
    window.ControlAs<QTabWidget>(1011)->setFocus();  // no button has the focus: Enter is the dialog's OK
    QTest::keyClick(&window, Qt::Key_Enter, Qt::KeypadModifier);
    QVERIFY(!window.isVisible());
    QCOMPARE(window.result(), int(QDialog::Accepted));
    QDesktopServices::unsetUrlHandler("http");
  }

  void aWindowStartedMinimisedUpdates() {
    Installation installation;
    std::atomic<int>& starts = workerStarts;
    starts = 0;
    CountWorkerStarts();
    // A window started iconified gets no paint until it is restored (the offscreen platform
    // paints it all the same, so here the paints are left out).
    class Unpainted : public TestedWindow {
     public:
      using TestedWindow::TestedWindow;
      void paintEvent(QPaintEvent*) override {}
    };
    {
      Unpainted window(StartLikeTheWorkingCopy());
      window.setWindowState(Qt::WindowMinimized);
      window.show();
      QTRY_COMPARE(starts.load(), 1);
    }
    // Shown, painted, restored: still one update.
    CountWorkerStarts();
    TestedWindow window(StartLikeTheWorkingCopy());
    window.setWindowState(Qt::WindowMinimized);
    window.show();
    window.showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(100);
    QCOMPARE(starts.load(), 2);
  }

  // The speed (1002) lies over the middle of the status line (1001) in the template: what
  // each shows must never run into the other.
  void statusLineAndSpeedNeverOverprint_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("updating");
    QTest::addColumn<bool>("longerThanItsPlace");
    QTest::newRow("a file name while updating") << "textures.pak" << true << false;
    QTest::newRow("a long name while updating") << QString(80, 'n') + ".pak" << true << false;
    QTest::newRow("the ready line after the update") << "Press the button \"Enter Game\" to start game" << false << false;
    QTest::newRow("a short line after the update") << "Update completed!" << false << false;
    QTest::newRow("a line longer than its place") << QString(200, 'x') << false << true;
  }
  void statusLineAndSpeedNeverOverprint() {
    QFETCH(QString, status);
    QFETCH(bool, updating);
    QFETCH(bool, longerThanItsPlace);
    Installation installation;
    TestedWindow window(StartLikeTheWorkingCopy());
    window.OnNotification(WindowNotification::SpeedTimerStart, 0);
    launcherState.currentRate = 48;
    window.OnSpeedTimer();
    if (!updating) window.OnNotification(WindowNotification::SpeedTimerEnd, 0);
    launcherState.statusText.Set(status.toStdString());
    window.OnNotification(WindowNotification::StatusChanged, 0);
    auto* line = window.ControlAs<QLabel>(1001);
    auto* speed = window.ControlAs<QLabel>(1002);
    const bool shortened = line->text() != status;
    // While the update runs its speed stays; after it the line keeps its words.
    if (updating) QCOMPARE(speed->text(), QStringLiteral("48 KB/s"));
    if (!updating) QCOMPARE(shortened, longerThanItsPlace);
    QCOMPARE(line->toolTip(), shortened ? status : QString());
    QCOMPARE(window.StatusLine(), status);
    const QFontMetrics metrics(line->font());
    const int lineEnd = line->x() + line->contentsRect().x() + metrics.horizontalAdvance(line->text());
    QVERIFY(lineEnd <= line->geometry().right() + 1);
    if (!speed->text().isEmpty()) {
      const int speedStart = speed->x() + speed->contentsRect().x() +
                             (speed->contentsRect().width() - metrics.horizontalAdvance(speed->text())) / 2;
      QVERIFY2(lineEnd < speedStart, qPrintable(QString("%1 runs into %2").arg(lineEnd).arg(speedStart)));
    }
    window.OnNotification(WindowNotification::SpeedTimerEnd, 0);
  }

  // A line that says why a run did not update takes the file count's room while the count
  // says nothing; once a count shows, the line is shortened before it.
  void aLongLineUsesTheEmptyCountsRoom() {
    Installation installation;
    TestedWindow window(StartLikeTheWorkingCopy());
    auto* line = window.ControlAs<QLabel>(1001);
    auto* count = window.ControlAs<QLabel>(1003);
    const QString text = QStringLiteral("Client not updated: cannot connect to 127.0.0.1:44285: Connection refused");
    const QFontMetrics metrics(line->font());
    QVERIFY(metrics.horizontalAdvance(text) > ToPixels(BaseUnitsOf(window.font()), 7, 223, 254, 8).width());
    launcherState.statusText.Set(text.toStdString());
    window.OnNotification(WindowNotification::StatusChanged, 0);
    QCOMPARE(line->text(), text);
    launcherState.filesDone = 1;
    launcherState.totalFiles = 5;
    window.OnNotification(WindowNotification::FileCountChanged, 0);
    QVERIFY(line->text() != text);
    QCOMPARE(line->toolTip(), text);
    QVERIFY(line->x() + metrics.horizontalAdvance(line->text()) < count->x() + count->width() - metrics.horizontalAdvance(count->text()));
  }

  void anEmptyRangeIsAnEmptyBar() {
    Installation installation;
    TestedWindow window(StartLikeTheWorkingCopy());
    launcherState.totalBytes = 0;
    launcherState.bytesDone = 0;
    window.OnNotification(WindowNotification::ProgressChanged, 0);
    auto* bar = window.ControlAs<QProgressBar>(1000);
    QVERIFY2(bar->maximum() > bar->minimum(), "a range of 0..0 is Qt's busy indicator");
    QCOMPARE(bar->value(), bar->minimum());
  }

  // A run that could not reach any server says so with its cause, and does not pass for an
  // update: the bar stays, the line says why; the player may still play what he has.
  void aRunThatDidNotUpdateSaysWhy() {
    Installation installation;
    WriteFile("Update.cfg", "server_ip=" + UnusedServerEntry() + "\nrun=./game.sh\n");
    CAutoUpdater::updateTimings.retryPauseMs = 20;
    struct Seen {
      std::string text, detail;
    };
    static std::vector<Seen> seen;
    seen.clear();
    SetMessageBoxObserver([](const std::string& text, const std::string&, const std::string& detail) {
      seen.push_back({text, detail});
    });
    TestedWindow window(StartLikeTheWorkingCopy());
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(window.Control(1006)->isEnabled(), 20000);
    CAutoUpdater::updateTimings = {};
    QCOMPARE(seen.size(), size_t(1));
    QCOMPARE(seen[0].text,
             std::string("Connecting to update server failed. Please download manual patch from official website!"));
    QVERIFY2(seen[0].detail.find("cannot connect to 127.0.0.1:") != std::string::npos, seen[0].detail.c_str());
    QVERIFY2(window.StatusLine().startsWith("Client not updated: "), qPrintable(window.StatusLine()));
    QVERIFY(window.StatusLine().contains("cannot connect"));
    auto* bar = window.ControlAs<QProgressBar>(1000);
    QVERIFY(bar->value() < bar->maximum());
    QVERIFY(window.Control(4)->isEnabled());
  }

  void aPageThatCannotBeReachedIsQuiet() {
    Installation installation;
    TestedWindow window(StartLikeTheWorkingCopy());
    auto* title = window.ControlAs<CExplorer1>(1005);
    title->Navigate("http://" + UnusedServerEntry() + "/gameinfo/title.php");
    QTRY_VERIFY_WITH_TIMEOUT(title->ShowsQuietPage(), 15000);
    // The quiet page, once loaded: the window's colour, and no words of the engine.
    const QString background = window.palette().color(QPalette::Window).name();
    QString html;
    QElapsedTimer waited;
    waited.start();
    while (!html.contains(background) && waited.elapsed() < 15000) {
      title->page()->toHtml([&html](const QString& text) { html = text; });
      QTest::qWait(100);
    }
    QVERIFY2(html.contains(background), qPrintable(html));
    QVERIFY2(!html.contains("reached") && !html.contains("ERR_"), qPrintable(html));
    // The next navigation loads the real page again.
    title->Navigate(installation.web().origin() + "/gameinfo/title.php");
    QTRY_COMPARE(title->title(), QStringLiteral("WYN"));
    QVERIFY(!title->ShowsQuietPage());
  }

  // The player's controls of the download, with real key presses to the widget that has the
  // keyboard focus: Alt+P pauses (the line says so, the speed goes, the bar holds), Alt+L
  // reaches the speed limit (kept for the installation, shown beside the speed), Alt+R
  // resumes; Enter in the list never ends the run.
  void thePlayerPausesAndLimitsTheDownload() {
    Installation installation({"--rate=30"}, {{"data/big.pak", RandomBytes(300000, 9)}});
    TestedWindow window(StartLikeTheWorkingCopy());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* agree = window.ControlAs<QPushButton>(1021);
    QTRY_VERIFY_WITH_TIMEOUT(agree->isVisible() && agree->isEnabled(), 15000);
    QTest::mouseClick(agree, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(launcherState.currentFile.Get() == "run_dest/data/big.pak", 15000);
    auto* pause = window.ControlAs<QPushButton>(kPauseButton);
    auto* limit = window.ControlAs<QComboBox>(kSpeedLimitList);
    auto* speed = window.ControlAs<QLabel>(1002);
    auto* bar = window.ControlAs<QProgressBar>(1000);
    const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
      QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    };
    QVERIFY(pause->isEnabled());
    press(Qt::Key_P, Qt::AltModifier);
    QTRY_VERIFY(playerControls.Paused());
    QCOMPARE(window.StatusLine(), QStringLiteral("Paused"));
    QCOMPARE(speed->text(), QString());
    QCOMPARE(pause->text(), QStringLiteral("&Resume"));
    QTest::qWait(300);
    const int held = bar->value();
    QTest::qWait(1500);
    QCOMPARE(bar->value(), held);

    press(Qt::Key_L, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), limit);
    press(Qt::Key_Down);
    QCOMPARE(limit->currentText(), QStringLiteral("50 KB/s"));
    QCOMPARE(playerControls.RateCap(), int64_t{50000});
    QCOMPARE(ReadFile(".wyn/rate-cap"), std::string("max_rate=50\n"));
    press(Qt::Key_Return);
    QVERIFY(window.isVisible());

    press(Qt::Key_R, Qt::AltModifier);
    QTRY_VERIFY(!playerControls.Paused());
    QCOMPARE(pause->text(), QStringLiteral("&Pause"));
    launcherState.currentRate = 30;
    window.OnSpeedTimer();
    QCOMPARE(speed->text(), QStringLiteral("30 KB/s (limit 50 KB/s)"));
    QTRY_VERIFY_WITH_TIMEOUT(window.Control(1006)->isEnabled(), 60000);
    QCOMPARE(ReadFile("data/big.pak"), RandomBytes(300000, 9));
    QVERIFY(!pause->isEnabled());

    // Remembered for the installation: the next window shows it.
    playerControls.Reset();
    TestedWindow again(StartLikeTheWorkingCopy());
    CLauncherDlg::SetWorkerProcedure([](WindowPort*) { return 0u; });
    playerControls.SetRateCap(LoadPlayerRateCap());
    again.OnNotification(WindowNotification::ConfigLoaded, 0);
    QCOMPARE(again.ControlAs<QComboBox>(kSpeedLimitList)->currentText(), QStringLiteral("50 KB/s"));
    playerControls.Reset();
  }

  // What is shared with other players: the list shows Update.cfg's upload_rate until the player
  // chooses (Alt+H, as the label says); "Off" is kept for the installation and holds over
  // Update.cfg in the next window, and the next run asks no peer.
  void thePlayerChoosesWhatIsSharedWithOtherPlayers() {
    Installation installation;
    WriteFile("Update.cfg", ReadFile("Update.cfg") + "upload_rate=300\n");
    {
      TestedWindow window(StartLikeTheWorkingCopy());
      window.show();
      QVERIFY(QTest::qWaitForWindowExposed(&window));
      auto* sharing = window.ControlAs<QComboBox>(kSharingList);
      QTRY_COMPARE_WITH_TIMEOUT(sharing->currentText(), QStringLiteral("300 KB/s"), 15000);
      QStringList offered;
      for (int k = 0; k < sharing->count(); ++k) offered << sharing->itemText(k);
      QCOMPARE(offered.join(", "), QStringLiteral("Off, 50 KB/s, 100 KB/s, 256 KB/s, 300 KB/s, 500 KB/s, 1 MB/s, No limit"));
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_H, Qt::AltModifier);
      QCOMPARE(QApplication::focusWidget(), sharing);
      QTest::keyClick(sharing, Qt::Key_Home);
      QCOMPARE(sharing->currentText(), QStringLiteral("Off"));
      QCOMPARE(playerControls.Sharing(), PlayerControls::kSharingOff);
      QCOMPARE(ReadFile(".wyn/sharing"), std::string("peers=0\n"));
      auto* agree = window.ControlAs<QPushButton>(1021);
      QTRY_VERIFY_WITH_TIMEOUT(agree->isVisible() && agree->isEnabled(), 15000);
      QTest::mouseClick(agree, Qt::LeftButton);
      QTRY_VERIFY_WITH_TIMEOUT(window.Control(1006)->isEnabled(), 60000);
    }
    playerControls.Reset();
    PublishedServer::Tree next = WindowTestClient();
    next["data/new.txt"] = "a file of the next release";
    installation.server().Republish(next, "next");
    CLauncherDlg::SetWorkerProcedure([](WindowPort* window) { return UpdateThreadProc(window); });
    TestedWindow again(StartLikeTheWorkingCopy());
    again.show();
    QTRY_COMPARE_WITH_TIMEOUT(again.ControlAs<QComboBox>(kSharingList)->currentText(), QStringLiteral("Off"), 15000);
    auto* agree = again.ControlAs<QPushButton>(1021);
    QTRY_VERIFY_WITH_TIMEOUT(agree->isVisible() && agree->isEnabled(), 15000);
    QTest::mouseClick(agree, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(again.Control(1006)->isEnabled(), 60000);
    QVERIFY(ReadFile("ulog.txt").find("No peers: sharing with other players is off in the launcher's window") != std::string::npos);
    playerControls.Reset();
  }

  // Without XDG_RUNTIME_DIR (root through sudo) the folder Qt falls back to is made private
  // beforehand, so Qt does not warn at every start; one that is not private is left to Qt.
  void aSessionWithoutARuntimeFolderGetsAPrivateOne() {
    test::ScopedWorkDir dir;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR"), temp = qgetenv("TMPDIR");
    const std::string folder = std::filesystem::current_path().string() + "/runtime-" + ::getpwuid(::geteuid())->pw_name;
    qputenv("TMPDIR", QByteArray::fromStdString(std::filesystem::current_path().string()));
    for (const bool madeOpen : {false, true}) {
      std::filesystem::remove_all(folder);
      if (madeOpen) {
        std::filesystem::create_directory(folder);
        ::chmod(folder.c_str(), 0755);
      }
      qunsetenv("XDG_RUNTIME_DIR");
      PrepareRuntimeFolder();
      struct stat found {};
      QCOMPARE(::lstat(folder.c_str(), &found), 0);
      if (madeOpen) {
        QVERIFY(qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"));
      } else {
        QCOMPARE(qgetenv("XDG_RUNTIME_DIR").toStdString(), folder);
        QCOMPARE(found.st_mode & 0777, 0700u);
      }
    }
    qputenv("TMPDIR", temp);
    if (temp.isNull()) qunsetenv("TMPDIR");
    qputenv("XDG_RUNTIME_DIR", runtime);
    if (runtime.isNull()) qunsetenv("XDG_RUNTIME_DIR");
  }

  // Every button's caption fits inside its frame, at the platform's dialog font.
  void captionsFitTheirButtons() {
    Installation installation;
    TestedWindow window(StartLikeTheWorkingCopy());
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
      const QString caption = QString(button->text()).remove('&');
      QVERIFY2(QFontMetrics(button->font()).horizontalAdvance(caption) <= button->width() - 8, qPrintable(caption));
    }
  }

  void chineseTextsHaveAFont() {
    const QStringList families = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    QVERIFY2(!families.isEmpty(), "no font for the Chinese texts: they would show as empty boxes");
    const QFontMetrics metrics{QFont(families.first())};
    for (const QChar c : QStringLiteral("此区自动更新服务尚未开放选择网络新手指南游戏大厅"))
      QVERIFY2(metrics.inFont(c), qPrintable(QString(c)));
  }

  void pagesOpenInTheDesktopBrowser() {
    Installation installation;
    PageRecorder recorder;
    QDesktopServices::setUrlHandler("http", &recorder, "Open");
    TestedWindow window(StartLikeTheWorkingCopy());
    window.ControlAs<QPushButton>(1008)->click();
    window.ControlAs<QPushButton>(1009)->click();
    QDesktopServices::unsetUrlHandler("http");
    QCOMPARE(recorder.opened, QStringList({QString::fromStdString(installation.web().origin() + "/wyn/reg.php"),
                                           QString::fromStdString(installation.web().origin() + "/")}));
  }
};

}  // namespace wyn::test

QObject* NewMainWindowTest() { return new wyn::test::MainWindowTest; }

#include "MainWindowTest.moc"
