#include "ui/CLauncherDlg.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QUrl>
#include <cstdio>
#include <thread>

#include "app/GameLaunch.h"
#include "platform/ProcessExit.h"
#include "resources/DialogTemplates.h"
#include "state/Agreement.h"
#include "state/LauncherState.h"
#include "state/StartupValues.h"
#include "ui/CExplorer1.h"
#include "ui/CVerifyDlg.h"
#include "ui/QtMessages.h"
#include "ui/WindowThread.h"
#include "update/UpdateDriver.h"

namespace wyn {

const int kGateHiddenControls[14] = {1000, 1001, 1002, 1003, 1004, 1005, 1012, 1011, 1008, 1009, 3, 1006, 4, 1019};

namespace {

std::atomic<bool> workerStarted{false};
std::atomic<int> runningWorkers{0};

CLauncherDlg::WorkerProcedure& Procedure() {
  static CLauncherDlg::WorkerProcedure procedure = [](WindowPort* window) { return UpdateThreadProc(window); };
  return procedure;
}

}  // namespace

CLauncherDlg::CLauncherDlg(const LauncherSettings& settings, QWidget* parent)
    : QDialog(parent), m_settings(settings) {
  // A caption with a minimise box and no maximise box; the close box is left out, so the
  // title bar cannot close the window (Esc still ends its modal run).
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint);
  m_hIcon.addFile(kIcon129, QSize(32, 32));
  m_hIcon.addFile(kIcon130, QSize(16, 16));
  m_speedTimer.setInterval(3000);
  connect(&m_speedTimer, &QTimer::timeout, this, &CLauncherDlg::OnSpeedTimer);
  OnInitDialog();
}

CLauncherDlg::~CLauncherDlg() = default;

QWidget* CLauncherDlg::Control(int id) const {
  const auto it = m_controls.find(id);
  return it == m_controls.end() ? nullptr : it->second;
}

void CLauncherDlg::OnInitDialog() {
  m_controls = BuildDialog(this, LauncherDialogTemplate());
  m_tips = ControlAs<QLabel>(1004);
  m_fileName = ControlAs<QLabel>(1001);
  m_speed = ControlAs<QLabel>(1002);
  m_count = ControlAs<QLabel>(1003);
  m_progress = ControlAs<QProgressBar>(1000);
  m_titleView = ControlAs<CExplorer1>(1005);
  m_newsView = ControlAs<CExplorer1>(1012);
  m_agreementView = ControlAs<CExplorer1>(1027);
  m_tabs = ControlAs<QTabWidget>(1011);
  m_updatePointList = ControlAs<QComboBox>(1016);

  setWindowIcon(m_hIcon);
  if (partnerCode == 1001) {
    auto* banner = ControlAs<QLabel>(1019);
    banner->setPixmap(QPixmap(kBitmap148));
    banner->resize(banner->pixmap().size());
  }
  Control(1021)->hide();
  Control(1022)->hide();
  m_agreementView->Navigate(AgreementPageUrl(m_settings));
  m_caption = QString::fromUtf8(kLauncherCaption);
  setWindowTitle(m_caption);
  for (QLabel* label : {m_tips, m_fileName, m_speed, m_count}) label->clear();
  for (const char* tab : {"News", "Events", "Updates"}) m_tabs->addTab(new QWidget, tab);
  PlaceTabView();
  m_updatePointList->clear();
  m_updatePointList->addItems({QStringLiteral("中国电信"), QStringLiteral("中国网通")});
  m_updatePointList->model()->sort(0);
  const uint8_t point = launcherState.updatePoint;
  m_updatePointList->setCurrentIndex(
      point == 1 ? m_updatePointList->findText(QStringLiteral("中国电信"))
                 : point == 2 ? m_updatePointList->findText(QStringLiteral("中国网通")) : -1);

  connect(m_tabs, &QTabWidget::currentChanged, this, &CLauncherDlg::OnTabChanged);
  const auto onClick = [this](int id, auto handler) {
    connect(ControlAs<QPushButton>(id), &QPushButton::clicked, this, handler);
  };
  onClick(3, [this] { OnQuit(); });
  onClick(4, [this] { OnVersionCheck(); });
  onClick(1006, [this] { OnEnterGame(); });
  onClick(1008, [this] { OpenPage(partnerPages.signUpUrl); });
  onClick(1009, [this] { OpenPage(partnerPages.websiteUrl); });
  onClick(1010, [this] { OpenPage(m_settings.publisherWeb + "/gameinfo/guide.php"); });
  onClick(1021, [] { SetAgreementChoice(AgreementAgreed); });
  onClick(1022, [] { SetAgreementChoice(AgreementDeclined); });
}

// The tab view lies in the tab control's page area, below its row of tabs.
void CLauncherDlg::PlaceTabView() {
  QRect page = m_tabs->geometry();
  page.setTop(page.top() + m_tabs->tabBar()->sizeHint().height());
  m_newsView->setGeometry(page.adjusted(2, 2, -2, -2));
  m_newsView->raise();
  m_newsView->show();
}

void CLauncherDlg::paintEvent(QPaintEvent* event) {
  if (!workerStarted.exchange(true)) {
    // For the start-up benchmark (bench/window.sh): the moment of the first paint.
    if (qEnvironmentVariableIsSet("WYN_TRACE_FIRST_PAINT")) std::fprintf(stderr, "first paint\n");
    StartWorker();
  }
  QDialog::paintEvent(event);
}

void CLauncherDlg::closeEvent(QCloseEvent* event) { event->ignore(); }

void CLauncherDlg::StartWorker() {
  auto running = std::make_shared<std::atomic<bool>>(true);
  m_pWorker = running;
  ++runningWorkers;
  std::thread([this, running, procedure = Procedure()] {
    procedure(this);
    *running = false;
    --runningWorkers;
  }).detach();
}

bool CLauncherDlg::HoldsRunningWorker() const { return m_pWorker && *m_pWorker; }

bool CLauncherDlg::WorkerStarted() { return workerStarted; }

bool CLauncherDlg::WorkerRunning() { return runningWorkers > 0; }

void CLauncherDlg::SetWorkerProcedure(WorkerProcedure procedure) {
  Procedure() = std::move(procedure);
  workerStarted = false;
}

void CLauncherDlg::OnConfigLoaded() {
  m_titleView->Navigate(partnerPages.titleUrl);
  {
    const QSignalBlocker quiet(m_tabs);  // this selection raises no change of its own
    m_tabs->setCurrentIndex(0);
  }
  m_newsView->Navigate(partnerPages.newsUrl);
}

void CLauncherDlg::OnTabChanged(int index) {
  switch (index) {
    case 0: m_newsView->Navigate(partnerPages.newsUrl); break;
    case 1: m_newsView->Navigate(partnerPages.eventsUrl); break;
    case 2: m_newsView->Navigate(VersionPageUrl(m_settings)); break;
    default: break;
  }
}

void CLauncherDlg::OnUpdateFinished() {
  // The second's pause before the window offers the game; it stays responsive meanwhile.
  QTimer::singleShot(1000, this, [this] {
    m_pWorker.reset();
    m_fileName->setText(QStringLiteral("Press the button \"Enter Game\" to start game"));
    m_progress->setRange(0, 1);
    m_progress->setValue(1);
    for (int id : {1006, 4}) {
      Control(id)->setEnabled(true);
      Control(id)->show();
    }
  });
}

void CLauncherDlg::OnQuit() {
  if (HoldsRunningWorker()) {
    m_speedTimer.stop();
    m_pWorker.reset();  // the process end stops the thread
  }
  ExitProcess(1);
}

void CLauncherDlg::OnEnterGame() { EnterGame(this); }

void CLauncherDlg::OnVersionCheck() {
  CVerifyDlg dialog;
  dialog.exec();
}

void CLauncherDlg::OpenPage(const std::string& address) {
  QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
}

void CLauncherDlg::CallOnWindowThread(const std::function<void()>& f) { CallOnThreadOf(this, f); }

void CLauncherDlg::Post(WindowNotification n, uint32_t value) {
  QMetaObject::invokeMethod(this, [this, n, value] { OnNotification(n, value); }, Qt::QueuedConnection);
}

void CLauncherDlg::ShowMessage(const std::string& text, const std::string& caption) {
  CallOnWindowThread([&] { ShowMessageBox(this, text, caption); });
}

}  // namespace wyn
