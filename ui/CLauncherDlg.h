#pragma once

#include <QDialog>
#include <QIcon>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "state/WindowPort.h"
#include "state/WindowSetup.h"
#include "ui/DialogBuilder.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTabWidget;

namespace wyn {

class CExplorer1;

// The launcher's main window, built from dialog template 102. It shows the publisher's pages,
// starts the update thread on its first paint, follows the update through the notifications
// of the window port it implements, runs the agreement gate for the update thread, and
// offers "Register", "Website", "Version Check", "Enter Game" and "Quit".
class CLauncherDlg : public QDialog, public WindowPort {
  Q_OBJECT

 public:
  // The update thread's procedure; tests may put another in its place.
  using WorkerProcedure = std::function<uint32_t(WindowPort*)>;

  explicit CLauncherDlg(const WindowSetup& setup, QWidget* parent = nullptr);
  ~CLauncherDlg() override;

  // The launcher's modal run: shows the window and ends the process (exit code 0) as soon as
  // the run ends (Esc, Enter). The window is never destroyed, so the update thread, which may
  // still post to it or wait in the agreement gate, never meets a window that is gone.
  [[noreturn]] static void RunModal(const WindowSetup& setup);

  // The window port, used by the update thread. Post never blocks; the other calls are
  // carried out on the window's thread while the caller waits.
  void Post(WindowNotification n, uint32_t value) override;
  void ShowMessage(const std::string& text, const std::string& caption, const std::string& detail) override;
  bool WaitForAgreement() override;
  void HideAgreementView() override;

  // The handlers, on the window's thread.
  void OnNotification(WindowNotification n, uint32_t value);
  void OnSpeedTimer();

  QWidget* Control(int id) const;
  template <typename T>
  T* ControlAs(int id) const {
    return qobject_cast<T*>(Control(id));
  }
  // True while the window holds an update thread that is still running.
  bool HoldsRunningWorker() const;
  // The update thread has been started by a paint (once per process).
  static bool WorkerStarted();
  // An update thread is still running (held by a window or not).
  static bool WorkerRunning();
  static void SetWorkerProcedure(WorkerProcedure procedure);

  // The whole status line (control 1001 may show it shortened).
  const QString& StatusLine() const { return m_statusLine; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Esc ends the run wherever the keyboard focus is in the window (a web view's page, a
  // control), as the window's own Esc does.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnInitDialog();
  void PlaceTabView();
  void StartWorkerOnce();
  void StartWorker();
  // Control 1001 shows text; the status row is laid out again.
  void ShowStatusLine(const QString& text);
  // Keeps the status line (1001) and the speed (1002) from overprinting each other.
  void LayOutStatusRow();
  void OnConfigLoaded();
  void OnTabChanged(int index);
  void OnUpdateFinished();
  void OnQuit();
  void OnEnterGame();
  void OnVersionCheck();
  void OpenPage(const std::string& address);
  void SetProgress(int64_t done, int64_t total);
  // The player's controls of the download, beside the template's: pause, a speed limit, and
  // what is shared with other players.
  void OnPauseClicked();
  void OnSpeedLimitChosen(int index);
  void ShowSpeedLimit();
  void OnSharingChosen(int index);
  void ShowSharing();
  void SetDownloading(bool downloading);
  // What the update will fetch, in the status line, before and during the agreement.
  void ShowPendingUpdate();
  // Runs f on the window's thread and returns when it is done.
  void CallOnWindowThread(const std::function<void()>& f);

  WindowSetup m_setup;
  ControlMap m_controls;
  QIcon m_hIcon;
  QString m_caption;
  QString m_speedText;
  QString m_statusLine;  // what control 1001 stands for, whole
  std::shared_ptr<std::atomic<bool>> m_pWorker;  // the update thread's "still running", while held
  QLabel* m_tips = nullptr;
  QLabel* m_fileName = nullptr;
  QLabel* m_speed = nullptr;
  QLabel* m_count = nullptr;
  QProgressBar* m_progress = nullptr;
  CExplorer1* m_titleView = nullptr;
  CExplorer1* m_newsView = nullptr;
  CExplorer1* m_agreementView = nullptr;
  QTabWidget* m_tabs = nullptr;
  QComboBox* m_updatePointList = nullptr;
  QPushButton* m_pause = nullptr;
  QComboBox* m_speedLimit = nullptr;
  QComboBox* m_sharing = nullptr;
  QTimer m_speedTimer;  // timer 1
};

// The controls the agreement gate hides, and shows again after "Agree", in this order.
extern const int kGateHiddenControls[14];

}  // namespace wyn
