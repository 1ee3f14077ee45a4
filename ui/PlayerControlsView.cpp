// The player's controls of the download in the main window, beside the template's controls:
// pause and resume, and a speed limit remembered for the installation.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

#include "resources/DialogTemplates.h"
#include "state/LauncherState.h"
#include "state/PlayerControls.h"
#include "state/ProgressText.h"
#include "ui/CLauncherDlg.h"

namespace wyn {

namespace {

// The limits offered, in bytes per second (0: none).
constexpr int64_t kLimits[] = {0, 50000, 100000, 200000, 500000, 1000000, 2000000, 5000000, 10000000};

QString LimitText(int64_t bytesPerSecond) {
  if (bytesPerSecond == 0) return QStringLiteral("No limit");
  if (bytesPerSecond % 1000000 == 0) return QString("%1 MB/s").arg(bytesPerSecond / 1000000);
  return QString("%1 KB/s").arg(bytesPerSecond / 1000);
}

}  // namespace

void CLauncherDlg::OnPauseClicked() {
  const bool pause = !playerControls.Paused();
  playerControls.SetPaused(pause);
  m_pause->setText(pause ? QStringLiteral("&Resume") : QStringLiteral("&Pause"));
  if (pause) {
    // Held: no speed, the bar where it is, the line says so.
    m_speedTimer.stop();
    m_speedText.clear();
    ShowStatusLine(QStringLiteral("Paused"));
  } else {
    m_speedTimer.start();
    ShowStatusLine(QString::fromStdString(FileNameOfPath(launcherState.currentFile.Get())));
  }
}

void CLauncherDlg::SetDownloading(bool downloading) {
  if (!downloading && playerControls.Paused()) OnPauseClicked();
  m_pause->setEnabled(downloading);
}

// The limit that holds now (the player's, else the publisher's max_rate) is the one shown; a
// limit that is not among those offered joins them.
void CLauncherDlg::ShowSpeedLimit() {
  const QSignalBlocker quiet(m_speedLimit);  // showing it is no choice of the player's
  m_speedLimit->clear();
  const int64_t cap = playerControls.EffectiveCap();
  bool listed = false;
  for (const int64_t limit : kLimits) {
    if (!listed && cap > 0 && cap < limit) {
      m_speedLimit->addItem(LimitText(cap), QVariant::fromValue<qlonglong>(cap));
      listed = true;
    }
    m_speedLimit->addItem(LimitText(limit), QVariant::fromValue<qlonglong>(limit));
    listed = listed || limit == cap;
  }
  if (!listed) m_speedLimit->addItem(LimitText(cap), QVariant::fromValue<qlonglong>(cap));
  m_speedLimit->setCurrentIndex(m_speedLimit->findData(QVariant::fromValue<qlonglong>(cap)));
}

// Takes hold at once (the run's transfers ask for it as they go) and is kept for the next runs.
void CLauncherDlg::OnSpeedLimitChosen(int index) {
  const int64_t cap = m_speedLimit->itemData(index).toLongLong();
  playerControls.SetRateCap(cap);
  StorePlayerRateCap(cap);
  OnSpeedTimer();
}

}  // namespace wyn
