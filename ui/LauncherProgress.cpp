// The main window's answers to the update thread's notifications: status line, file name,
// file count, speed and progress bar.
#include <QLabel>
#include <QProgressBar>
#include <limits>

#include "state/LauncherState.h"
#include "state/ProgressText.h"
#include "ui/CLauncherDlg.h"

namespace wyn {

void CLauncherDlg::OnNotification(WindowNotification n, uint32_t) {
  switch (n) {
    case WindowNotification::SpeedTimerStart: m_speedTimer.start(); break;
    case WindowNotification::SpeedTimerEnd: m_speedTimer.stop(); break;
    case WindowNotification::ProgressChanged: SetProgress(launcherState.bytesDone, launcherState.totalBytes); break;
    case WindowNotification::FileChanged:
      m_fileName->setText(QString::fromStdString(FileNameOfPath(launcherState.currentFile.Get())));
      break;
    case WindowNotification::FileCountChanged:
      m_count->setText(QString::fromStdString(FileCountText(launcherState.filesDone, launcherState.totalFiles)));
      break;
    case WindowNotification::StatusChanged:
      m_fileName->setText(QString::fromStdString(launcherState.statusText.Get()));
      break;
    case WindowNotification::UpdateFinished: OnUpdateFinished(); break;
    case WindowNotification::ConfigLoaded: OnConfigLoaded(); break;
    case WindowNotification::RateChanged:  // shown by the timer only
    default: break;
  }
}

// The speed is worked out every three seconds, never per block.
void CLauncherDlg::OnSpeedTimer() {
  m_speedText = QString::fromStdString(SpeedText(launcherState.currentRate));
  m_speed->setText(m_speedText);
}

// A bar counts in int: a larger range is scaled down to fit.
void CLauncherDlg::SetProgress(int64_t done, int64_t total) {
  constexpr int64_t kMax = std::numeric_limits<int>::max();
  if (total > kMax) {
    done = static_cast<int64_t>(static_cast<double>(done) / static_cast<double>(total) * kMax);
    total = kMax;
  }
  m_progress->setRange(0, static_cast<int>(std::max<int64_t>(total, 0)));
  m_progress->setValue(static_cast<int>(std::clamp<int64_t>(done, 0, std::max<int64_t>(total, 0))));
}

}  // namespace wyn
