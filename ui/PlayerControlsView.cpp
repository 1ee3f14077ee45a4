// The player's controls of the download in the main window, beside the template's controls:
// pause and resume, and a speed limit and what is shared with other players, both remembered
// for the installation.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

#include "resources/DialogTemplates.h"
#include "state/LauncherState.h"
#include "state/PlayerControls.h"
#include "state/ProgressText.h"
#include "ui/CLauncherDlg.h"
#include "update/UpdateDriver.h"

namespace wyn {

namespace {

// The limits offered, in bytes per second (0: none).
constexpr int64_t kLimits[] = {0, 50000, 100000, 200000, 500000, 1000000, 2000000, 5000000, 10000000};
// What may be sent to other players: nothing, or at most so many bytes a second (0: no cap).
constexpr int64_t kSharingChoices[] = {PlayerControls::kSharingOff, 50000, 100000, 256000, 500000, 1000000, 0};

QString LimitText(int64_t bytesPerSecond) {
  if (bytesPerSecond == PlayerControls::kSharingOff) return QStringLiteral("Off");
  if (bytesPerSecond == 0) return QStringLiteral("No limit");
  if (bytesPerSecond % 1000000 == 0) return QString("%1 MB/s").arg(bytesPerSecond / 1000000);
  return QString("%1 KB/s").arg(bytesPerSecond / 1000);
}

// The list shows the choices offered, the one that holds selected; one that is not offered (a
// publisher's setting) joins them, among the rates by its size.
template <size_t N>
void ShowChoices(QComboBox* list, const int64_t (&offered)[N], int64_t holds) {
  const QSignalBlocker quiet(list);  // showing it is no choice of the player's
  list->clear();
  bool listed = false;
  for (const int64_t choice : offered) {
    if (!listed && holds > 0 && holds < choice) {
      list->addItem(LimitText(holds), QVariant::fromValue<qlonglong>(holds));
      listed = true;
    }
    list->addItem(LimitText(choice), QVariant::fromValue<qlonglong>(choice));
    listed = listed || choice == holds;
  }
  if (!listed) list->addItem(LimitText(holds), QVariant::fromValue<qlonglong>(holds));
  list->setCurrentIndex(list->findData(QVariant::fromValue<qlonglong>(holds)));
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
void CLauncherDlg::ShowSpeedLimit() { ShowChoices(m_speedLimit, kLimits, playerControls.EffectiveCap()); }

// Takes hold at once (the run's transfers ask for it as they go) and is kept for the next runs.
void CLauncherDlg::OnSpeedLimitChosen(int index) {
  const int64_t cap = m_speedLimit->itemData(index).toLongLong();
  playerControls.SetRateCap(cap);
  StorePlayerRateCap(cap);
  OnSpeedTimer();
}

// What other players may fetch from this one: shown as it holds (the player's choice, else
// Update.cfg's peers and upload_rate).
void CLauncherDlg::ShowSharing() { ShowChoices(m_sharing, kSharingChoices, playerControls.EffectiveSharing()); }

// An upload cap takes hold at once in the swarm of the run and of what is shared after it;
// "Off" sends nothing more, ends the sharing after the run, and the next runs ask no peer.
void CLauncherDlg::OnSharingChosen(int index) {
  const int64_t choice = m_sharing->itemData(index).toLongLong();
  playerControls.SetSharing(choice);
  StorePlayerSharing(choice);
  if (choice == PlayerControls::kSharingOff && !HoldsRunningWorker()) StopSharing();
}

}  // namespace wyn
