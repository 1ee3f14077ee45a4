// The update run from start to end: the order of its phases, and what each phase's failure
// means for the player (its message, the run's outcome, the exit code). No other file of the
// engine shows a failure or ends the process.
#include "update/UpdateDriver.h"

#include "state/PlayerControls.h"

#include <memory>
#include <mutex>
#include <stdexcept>

#include "platform/AppName.h"
#include "platform/ProcessExit.h"
#include "state/Agreement.h"
#include "state/RunReport.h"
#include "state/StatusText.h"
#include "swarm/PeerSwarm.h"
#include "update/CAutoUpdater.h"

namespace wyn {

namespace {

// The run goes on (the step's face returns) instead of ending the process.
constexpr int kGoesOn = -1;
// The step's face throws std::logic_error with the text: the engine could not be built.
constexpr int kThrows = -2;

// What the player is told of a failure, and how the run ends.
struct PlayerEnding {
  std::string status;   // the status line ("" leaves it)
  std::string text;     // the message box ("" shows none)
  std::string caption;  // its caption
  int exitCode = kGoesOn;
  bool localOutcome = false;  // a local failure is the run's outcome (LocalFault)
};

// The outcome of a check that found no release it could use.
RunOutcome ReleaseOutcome(FailureKind kind) {
  switch (kind) {
    case FailureKind::Configuration: return RunOutcome::ConfigFault;
    case FailureKind::Local: return RunOutcome::LocalFault;
    case FailureKind::Untrusted: return RunOutcome::Untrusted;
    default: return RunOutcome::NoServer;
  }
}

// The download's message for the transfer failure that stopped it (0: what came could not be
// put in place).
const char* DownloadText(int fetchResult) {
  switch (fetchResult) {
    case 0: return "Restoring files error!";
    case FetchFailed: return "Downloading timed out!";
    case FetchNoConnection: return "Unable to connect to server!";
    default: return "Version verification timed out!";
  }
}

// Each step's failures, as the player meets them.
PlayerEnding EndingOf(const Failure& failure, uint64_t spaceNeeded) {
  switch (failure.step) {
    case Step::Configuration:
      if (failure.code == 0) return {"", "Unable to read configuration file!", "", kThrows};
      return {"", std::string("请使用") + PartnerPortalName(failure.code) + "游戏大厅来启动游戏！", "Close client", 0};
    case Step::Release:
      return {"Connecting to update server failed!",
              "Connecting to update server failed. Please download manual patch from official website!", "Auto Update"};
    case Step::Manifest:
      return {"", "New version found. Unable to obtain patch info, please try again later!", ApplicationName(), 3, true};
    case Step::DiskSpace:
      if (failure.code == kSpaceUnmeasured) return {};
      return {"", CAutoUpdater::DiskSpaceMessage(spaceNeeded), ApplicationName(), 3};
    case Step::Download:
      return {"", DownloadText(failure.code), ApplicationName(), 2, true};
    case Step::Unnamed:
      break;
  }
  return {"", failure.cause, ApplicationName(), 2};
}

void HideAgreementView(WindowPort* window) {
  if (window != nullptr) window->HideAgreementView();
}

// Without a window nobody can agree.
bool WaitForAgreement(WindowPort* window) { return window != nullptr && window->WaitForAgreement(); }

}  // namespace

void CAutoUpdater::End(const Failure& failure) {
  const PlayerEnding ending = EndingOf(failure, SpaceNeeded(m_plan));
  if (failure.step == Step::Release) runReport.outcome = ReleaseOutcome(failure.kind);
  if (ending.localOutcome && failure.kind == FailureKind::Local) runReport.outcome = RunOutcome::LocalFault;
  runReport.failureDetail.Set(failure.cause);
  if (!ending.status.empty()) SetStatusText(m_pNotifyWnd, ending.status);
  if (ending.exitCode == kThrows) throw std::logic_error(ending.text);
  if (!ending.text.empty()) ShowMessage(m_pNotifyWnd, ending.text, ending.caption, failure.cause);
  if (ending.exitCode != kGoesOn) ExitProcess(ending.exitCode);
}

void CAutoUpdater::ReadConfig() {
  if (Result<> read = ReadConfiguration(); !read) End(read.failure());
}

int CAutoUpdater::CheckVersion() {
  Result<ReleaseFound> found = CheckRelease();
  if (!found) {
    End(found.failure());
    return 0;
  }
  m_plan = std::move(found.value().plan);
  return m_plan.empty() ? 0 : 1;
}

int CAutoUpdater::CheckDiskSpace() {
  Result<> room = MeasureDiskSpace(m_plan);
  if (room) return 1;
  End(room.failure());
  return 0;
}

// The run's order. The check, the agreement, the room, the download; when the release the
// server offers changes under the download (a publisher published onto the folder being
// served), the check and the room again, and the download of what the new release still needs.
// Hooks (the game's own files fetched) are off while a check runs.
int CAutoUpdater::UpdateFiles() {
  for (;;) {
    Result<bool> pass = DownloadFetchList(m_plan);
    if (!pass) End(pass.failure());
    if (!pass || !pass.value()) return 1;
    StartOver();
    SetHooksEnabled(0);
    if (CheckVersion() == 0) {
      // Nothing more to fetch: what this run put in place is the new release. (A check that
      // gave up has said why.)
      if (runReport.outcome == RunOutcome::Current) {
        runReport.outcome = RunOutcome::Updated;
        OnUpdateEnd();
      } else {
        Notify(WindowNotification::SpeedTimerEnd);
      }
      return 1;
    }
    if (CheckDiskSpace() == 0) return 1;
    SetHooksEnabled(1);
  }
}

namespace {

void RunUpdate(CAutoUpdater& updater, WindowPort* window) {
  if (updater.SkipUpdate() != 0) {
    runReport.outcome = RunOutcome::Skipped;
    HideAgreementView(window);
    return;
  }
  updater.SetHooksEnabled(0);
  if (updater.CheckVersion() == 0) {
    HideAgreementView(window);
    return;
  }
  if (!WaitForAgreement(window)) ExitProcess(6);
  agreementState = AgreementNone;
  if (updater.CheckDiskSpace() == 0) return;
  updater.SetHooksEnabled(1);
  updater.UpdateFiles();
}

}  // namespace

namespace {

std::mutex sharingMutex;
std::unique_ptr<PeerSwarm> sharingAfterRun;  // the last run's swarm, sharing what it has

}  // namespace

void StopSharing() {
  std::unique_ptr<PeerSwarm> ending;
  std::lock_guard<std::mutex> lock(sharingMutex);
  ending = std::move(sharingAfterRun);
}

uint32_t UpdateThreadProc(WindowPort* window, const std::function<bool(int peers, int64_t sent)>& seedUntil) {
  runReport.Reset();
  // Building the engine (reading Update.cfg, probing the servers) has no value to hand back:
  // its failures come as exceptions, caught here alone.
  try {
    CAutoUpdater updater(window, kConfigFile);
    RunUpdate(updater, window);
    Notify(window, WindowNotification::UpdateFinished);
    const RunOutcome outcome = runReport.outcome;
    if (seedUntil && (outcome == RunOutcome::Current || outcome == RunOutcome::Updated)) {
      std::string why;
      if (!updater.SeedRelease(seedUntil, why)) runReport.warnings.Add("cannot share the release: " + why);
    } else {
      // Unless the player turned sharing off during the run.
      std::lock_guard<std::mutex> lock(sharingMutex);
      if (playerControls.EffectiveSharing() != PlayerControls::kSharingOff) sharingAfterRun = updater.HandOverSwarm();
    }
    return 0;
  } catch (const InternetSessionError&) {
    return 1;
  } catch (const std::logic_error& e) {
    ShowMessage(window, e.what(), ApplicationName(), runReport.failureDetail.Get());
    ExitProcess(5);
  } catch (const ClosedUpdatePoint& e) {
    runReport.failureDetail.Set(e.cause());
    ShowMessage(window, e.what(), ApplicationName(), e.cause());
    return 0;
  } catch (const std::bad_exception& e) {
    ShowMessage(window, e.what(), ApplicationName(), runReport.failureDetail.Get());
    return 0;
  }
}

}  // namespace wyn
