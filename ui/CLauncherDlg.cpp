#include "ui/CLauncherDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QUrl>
#include <cstdio>
#include <thread>

#include "platform/ProcessExit.h"
#include "resources/DialogTemplates.h"
#include "state/Agreement.h"
#include "state/LauncherState.h"
#include "state/PlayerControls.h"
#include "state/RunReport.h"
#include "state/StartupValues.h"
#include "platform/AppName.h"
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

CLauncherDlg::CLauncherDlg(const WindowSetup& setup, QWidget* parent)
    : QDialog(parent), m_setup(setup) {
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

void CLauncherDlg::RunModal(const WindowSetup& setup) {
  auto* window = new CLauncherDlg(setup);
  window->exec();
  ExitProcess(0);
}

QWidget* CLauncherDlg::Control(int id) const {
  const auto it = m_controls.find(id);
  return it == m_controls.end() ? nullptr : it->second;
}

void CLauncherDlg::OnInitDialog() {
  DialogBaseUnits units;
  m_controls = BuildDialog(this, LauncherDialogTemplate(), &units);
  AddControls(this, PlayerControlsTemplate(), units, m_controls);
  m_pause = ControlAs<QPushButton>(kPauseButton);
  m_speedLimit = ControlAs<QComboBox>(kSpeedLimitList);
  ControlAs<QLabel>(kSpeedLimitLabel)->setBuddy(m_speedLimit);
  m_sharing = ControlAs<QComboBox>(kSharingList);
  ControlAs<QLabel>(kSharingLabel)->setBuddy(m_sharing);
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
  m_agreementView->Navigate(m_setup.agreementPage);
  m_caption = QString::fromUtf8(kLauncherCaption);
  setWindowTitle(m_caption);
  for (QLabel* label : {m_tips, m_fileName, m_speed, m_count}) label->clear();
  // The status line never wraps: a line too long for its place is shortened (LayOutStatusRow).
  m_fileName->setWordWrap(false);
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
  onClick(1010, [this] { OpenPage(m_setup.guidePage); });
  onClick(1021, [] { SetAgreementChoice(AgreementAgreed); });
  onClick(1022, [] { SetAgreementChoice(AgreementDeclined); });
  onClick(kPauseButton, [this] { OnPauseClicked(); });
  ShowSpeedLimit();
  connect(m_speedLimit, qOverload<int>(&QComboBox::activated), this, &CLauncherDlg::OnSpeedLimitChosen);
  ShowSharing();
  connect(m_sharing, qOverload<int>(&QComboBox::activated), this, &CLauncherDlg::OnSharingChosen);
  // Esc is looked at before any control of the window gets it.
  qApp->installEventFilter(this);
}

bool CLauncherDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->window() == this) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      reject();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// The tab view lies in the tab control's page area, below its row of tabs.
void CLauncherDlg::PlaceTabView() {
  QRect page = m_tabs->geometry();
  page.setTop(page.top() + m_tabs->tabBar()->sizeHint().height());
  m_newsView->setGeometry(page.adjusted(2, 2, -2, -2));
  m_newsView->raise();
  m_newsView->show();
}

// The update starts when the window is first painted, or first shown: a window started
// minimised gets no paint until it is restored, and must update all the same.
void CLauncherDlg::paintEvent(QPaintEvent* event) {
  StartWorkerOnce();
  QDialog::paintEvent(event);
}

void CLauncherDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  StartWorkerOnce();
}

void CLauncherDlg::StartWorkerOnce() {
  if (workerStarted.exchange(true)) return;
  // For the start-up benchmark (bench/window.sh): the moment the window comes up.
  if (qEnvironmentVariableIsSet("WYN_TRACE_FIRST_PAINT")) std::fprintf(stderr, "first paint\n");
  StartWorker();
}

void CLauncherDlg::closeEvent(QCloseEvent* event) { event->ignore(); }

// Enter presses the button that has the focus; with no button focused it is the dialog's OK,
// which ends the modal run (as Esc ends it as Cancel).
void CLauncherDlg::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if (!enter || modifiers != Qt::NoModifier) {
    QDialog::keyPressEvent(event);
    return;
  }
  // The lists take their choice with Enter; it never ends the run.
  if (focusWidget() == m_speedLimit || focusWidget() == m_sharing) return;
  auto* button = qobject_cast<QPushButton*>(focusWidget());
  if (button != nullptr && button->isVisible()) {
    if (button->isEnabled()) button->click();
    return;
  }
  accept();
}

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
  ShowSpeedLimit();  // the publisher's max_rate is known now
  ShowSharing();     // and its peers and upload_rate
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
    case 2: m_newsView->Navigate(m_setup.versionPage); break;
    default: break;
  }
}

// The line shown when a run ended without bringing the client up to date, and why.
static QString NotUpdatedLine() {
  std::string cause = runReport.failureDetail.Get();
  if (cause.empty()) {
    cause = runReport.outcome == RunOutcome::NoServer ? "no update server could be reached"
                                                      : "the update did not run to its end";
  }
  return QString::fromStdString("Client not updated: " + cause);
}

void CLauncherDlg::OnUpdateFinished() {
  // The second's pause before the window offers the game; it stays responsive meanwhile.
  QTimer::singleShot(1000, this, [this] {
    m_pWorker.reset();
    const RunOutcome outcome = runReport.outcome;
    if (outcome == RunOutcome::Current || outcome == RunOutcome::Updated || outcome == RunOutcome::Skipped) {
      ShowStatusLine(QStringLiteral("Press the button \"Enter Game\" to start game"));
      m_progress->setRange(0, 1);
      m_progress->setValue(1);
    } else {
      // Not updated: the bar stays where the run left it, and the line says so; the player may
      // still play the client he has.
      ShowStatusLine(NotUpdatedLine());
    }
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

void CLauncherDlg::OnEnterGame() { m_setup.enterGame(this); }

void CLauncherDlg::OnVersionCheck() {
  CVerifyDlg dialog;
  dialog.exec();
}

void CLauncherDlg::OpenPage(const std::string& address) {
  if (QDesktopServices::openUrl(QUrl(QString::fromStdString(address))) || address.empty()) return;
  // No browser on this desktop: the address, so the player can open it by hand.
  ShowMessageBox(this, "No web browser could be started to open this page. Open it by hand:", ApplicationName(),
                 address);
}

void CLauncherDlg::CallOnWindowThread(const std::function<void()>& f) { CallOnThreadOf(this, f); }

void CLauncherDlg::Post(WindowNotification n, uint32_t value) {
  QMetaObject::invokeMethod(this, [this, n, value] { OnNotification(n, value); }, Qt::QueuedConnection);
}

void CLauncherDlg::ShowMessage(const std::string& text, const std::string& caption, const std::string& detail) {
  CallOnWindowThread([&] { ShowMessageBox(this, text, caption, detail); });
}

}  // namespace wyn
