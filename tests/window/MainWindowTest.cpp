// The main window on the offscreen platform, against real FTP and web servers on loopback.
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <set>

#include "state/LauncherState.h"
#include "state/StartupValues.h"
#include "tests/window/Installation.h"
#include "tests/window/Scenarios.h"
#include "ui/CExplorer1.h"
#include "ui/CLauncherDlg.h"
#include "ui/DialogUnits.h"
#include "ui/QtMessages.h"
#include "update/CFtpDownloader.h"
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
const Ids kAgreement = {1021, 1022, 1027};
const Ids kUpdating = {1006, 3, 4, 1000, 1001, 1002, 1003, 1004, 1005, 1009, 1011, 1012, 1008, 1019};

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
    SetMessageBoxObserver([](const std::string& text, const std::string&) { QFAIL(text.c_str()); });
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
    QCOMPARE(window.Control(1027)->size(), window.Control(1028)->size());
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
    QTest::newRow("999") << 999u << "999KB/s";
    QTest::newRow("1000") << 1000u << "1.0MB/s";
    QTest::newRow("1050") << 1050u << "1.1MB/s";
    QTest::newRow("12345") << 12345u << "12.3MB/s";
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
    static std::atomic<int> starts{0};
    starts = 0;
    CLauncherDlg::SetWorkerProcedure([](WindowPort*) {
      ++starts;
      return 0u;
    });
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
    QTest::newRow("Quit before the first paint") << "quit-before-paint" << QStringList() << 1 << "exit 1";
    QTest::newRow("Quit during an update") << "quit-during-update" << QStringList{"stall:run_dest/data/a.bin"} << 1
                                           << "holds a running update thread: yes";
    QTest::newRow("Quit after the update") << "quit-after-update" << QStringList() << 1
                                           << "holds a running update thread: no";
    QTest::newRow("Decline during the countdown") << "decline-during-countdown" << QStringList() << 6 << "exit 6";
    QTest::newRow("Decline after the countdown") << "decline-after-countdown" << QStringList() << 6 << "exit 6";
    QTest::newRow("Enter Game") << "enter-game" << QStringList() << 1 << "exit 1";
  }
  void exits() {
    QFETCH(QString, scenario);
    QFETCH(QStringList, rules);
    QFETCH(int, code);
    QFETCH(QString, seen);
    std::vector<std::string> ftpRules;
    for (const QString& rule : rules) ftpRules.push_back(rule.toStdString());
    Installation installation(ftpRules);
    const ScenarioResult result = RunScenarioProcess(scenario.toStdString());
    QVERIFY2(result.output.find(seen.toStdString()) != std::string::npos, result.output.c_str());
    QCOMPARE(result.exitCode, code);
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
