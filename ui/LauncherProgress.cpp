// The main window's answers to the update thread's notifications: status line, file name,
// file count, speed and progress bar.
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <limits>

#include "resources/DialogTemplates.h"
#include "state/LauncherState.h"
#include "state/PlayerControls.h"
#include "state/ProgressText.h"
#include "state/RunReport.h"
#include "ui/CLauncherDlg.h"
#include "ui/DialogUnits.h"

namespace wyn {

void CLauncherDlg::OnNotification(WindowNotification n, uint32_t) {
  switch (n) {
    case WindowNotification::SpeedTimerStart:
      m_speedTimer.start();
      SetDownloading(true);
      LayOutStatusRow();
      break;
    case WindowNotification::SpeedTimerEnd:
      m_speedTimer.stop();
      SetDownloading(false);
      LayOutStatusRow();
      break;
    case WindowNotification::ProgressChanged: SetProgress(launcherState.bytesDone, launcherState.totalBytes); break;
    case WindowNotification::FileChanged:
      if (!playerControls.Paused()) ShowStatusLine(QString::fromStdString(FileNameOfPath(launcherState.currentFile.Get())));
      break;
    case WindowNotification::FileCountChanged:
      m_count->setText(QString::fromStdString(FileCountText(launcherState.filesDone, launcherState.totalFiles)));
      LayOutStatusRow();
      break;
    case WindowNotification::StatusChanged: ShowStatusLine(QString::fromStdString(launcherState.statusText.Get())); break;
    case WindowNotification::UpdateFinished: OnUpdateFinished(); break;
    case WindowNotification::ConfigLoaded: OnConfigLoaded(); break;
    case WindowNotification::RateChanged:  // shown by the timer only
    default: break;
  }
}

// The speed is worked out every three seconds, never per block; a limit that holds is shown
// beside it.
void CLauncherDlg::OnSpeedTimer() {
  if (playerControls.Paused()) return;
  m_speedText = QString::fromStdString(SpeedText(launcherState.currentRate));
  const int64_t cap = playerControls.EffectiveCap();
  if (cap > 0 && !m_speedText.isEmpty())
    m_speedText += QString::fromStdString(" (limit " + SpeedText(static_cast<uint32_t>(cap / 1000)) + ")");
  // What other players brought of it so far, when they brought any.
  const int64_t peers = runReport.peerBytes, all = peers + runReport.mirrorBytes;
  if (peers > 0 && all > 0 && !m_speedText.isEmpty())
    m_speedText += QString::fromStdString(", " + std::to_string(peers * 100 / all) + "% from players");
  LayOutStatusRow();
}

void CLauncherDlg::ShowStatusLine(const QString& text) {
  m_statusLine = text;
  LayOutStatusRow();
}

// The template lays the speed (1002) over the middle of the status line (1001). Drawn as they
// stand, a long line runs under the speed and both are unreadable, so the status line gives
// way: while an update runs (the speed is live) it is shortened with an ellipsis before the
// speed; when none runs, the speed is the last run's figure and steps aside for the line
// instead. A shortened line shows whole as the label's tooltip.
void CLauncherDlg::LayOutStatusRow() {
  const QFontMetrics metrics(m_fileName->font());
  // A speed wider than its place (with a limit beside it) widens it about the same middle.
  const DialogBaseUnits units = BaseUnitsOf(font());
  const auto place = [&units](int id) {
    const ControlTemplate& c = *FindControl(LauncherDialogTemplate(), id);
    return ToPixels(units, c.x, c.y, c.cx, c.cy);
  };
  // The line takes the file count's room too while the count says nothing.
  QRect linePlace = place(1001);
  if (m_count->text().isEmpty()) linePlace.setRight(place(1003).right());
  m_fileName->setGeometry(linePlace);
  const QRect speedPlace = place(1002);
  const int speedWidth = std::max(speedPlace.width(), metrics.horizontalAdvance(m_speedText) + metrics.averageCharWidth());
  m_speed->setGeometry(speedPlace.center().x() - speedWidth / 2, speedPlace.y(), speedWidth, speedPlace.height());
  int room = m_fileName->contentsRect().width();
  bool speedShown = !m_speedText.isEmpty();
  if (speedShown) {
    const int speedWidth = metrics.horizontalAdvance(m_speedText);
    const int speedLeft = m_speed->x() + m_speed->contentsRect().x() + (m_speed->contentsRect().width() - speedWidth) / 2;
    const int beforeSpeed = speedLeft - m_fileName->x() - m_fileName->contentsRect().x() - metrics.averageCharWidth();
    if (metrics.horizontalAdvance(m_statusLine) > beforeSpeed) {
      if (m_speedTimer.isActive()) {
        room = std::min(room, beforeSpeed);
      } else {
        speedShown = false;
      }
    }
  }
  m_speed->setText(speedShown ? m_speedText : QString());
  const QString shown = metrics.elidedText(m_statusLine, Qt::ElideRight, std::max(room, 0));
  m_fileName->setText(shown);
  m_fileName->setToolTip(shown == m_statusLine ? QString() : m_statusLine);
}

// A bar counts in int: a larger range is scaled down to fit. An empty range (nothing to fetch
// but empty files) is an empty bar, not Qt's busy indicator.
void CLauncherDlg::SetProgress(int64_t done, int64_t total) {
  constexpr int64_t kMax = std::numeric_limits<int>::max();
  if (total <= 0) {
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    return;
  }
  if (total > kMax) {
    done = static_cast<int64_t>(static_cast<double>(done) / static_cast<double>(total) * kMax);
    total = kMax;
  }
  m_progress->setRange(0, static_cast<int>(total));
  m_progress->setValue(static_cast<int>(std::clamp<int64_t>(done, 0, total)));
}

}  // namespace wyn
