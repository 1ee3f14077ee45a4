// Putting downloaded files in place and closing an update run.

#include "manifest/CreateDirectories.h"
#include "manifest/UpdateLog.h"
#include "state/LauncherState.h"
#include "state/ProgressText.h"
#include "state/RunReport.h"
#include "transfer/StagingPool.h"
#include "update/CAutoUpdater.h"

namespace wyn {

void CAutoUpdater::PrepareTarget(const FileInfo& entry) {
  const std::string name = entry.name;
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos) CreateDirectories(name.substr(0, slash));
}

Result<> CAutoUpdater::ApplyEntry(const FileInfo& entry, const LocalFile& staging) {
  // Recorded only when the unpacked bytes are what the manifest lists: a wrong file on a
  // mirror never enters VerInfo.rec, and the target keeps its old content.
  UnpackRules rules;
  std::string why;
  bool writable = true;
  rules.targetWritable = &writable;
  rules.digest = entry.digest;
  rules.maxBytes = entry.size;  // a bomb stops at the listed size
  rules.programs = true;
  rules.failure = &why;
  rules.beforeReplacing = [this, &entry] { m_manifest.RecordIntent(entry); };
  if (DecompressFile(staging, entry.name, rules) != 1) {
    WriteLog("<%s> could not be put in place: %s\n", entry.name, why.c_str());
    // Bytes that do not unpack to the listed file are the server's fault; a target that cannot
    // be written, the installation's.
    return Failure{writable ? FailureKind::Transfer : FailureKind::Local, why};
  }
  // Recorded at once, so an interrupted run resumes after this file.
  RecordPlaced(entry);
  ++runReport.filesInstalled;
  runReport.fileResults.Add(entry.name, "installed", entry.size);
  return Done();
}

void CAutoUpdater::RecordPlaced(const FileInfo& entry) {
  m_manifest.UpdateEntry(entry);
  m_placed.Note(entry.name);
}

int CAutoUpdater::OnUpdateEnd() {
  launcherState.statusText.Set(runReport.peerBytes > 0 ? "Update completed! " + SizeText(runReport.peerBytes) +
                                                              " from other players, " + SizeText(runReport.mirrorBytes) +
                                                              " from the mirrors"
                                                        : std::string("Update completed!"));
  if (launcherState.incomplete != 0) {
    std::remove(kVersionRecord);
  } else {
    WriteVersionRecord();
    RememberTrustedRelease();
    KeepInstalledManifest();
  }
  std::remove(kServerVersion);
  std::remove(kServerManifest);
  std::remove(kStagingFile);
  Notify(WindowNotification::StatusChanged);
  Notify(WindowNotification::SpeedTimerEnd);
  return 0;
}

// On the applier's thread. The staging file is given back before the schedule hears of the
// entry again, so that a transfer of it never meets the bytes this one leaves.
void CAutoUpdater::PutInPlace(FetchItem& item, size_t index, const LocalFile& staging, StagingPool& pool,
                              FetchSchedule& schedule, bool fetched) {
  const Result<> placed = ApplyEntry(item.entry, staging);
  if (placed) {
    item.outcome = ItemOutcome::Placed;
    pool.Release(staging, true);
    schedule.Done(index);
    return;
  }
  const Failure& failure = placed.failure();
  // Counted again when it has been fetched again; its bytes were counted once already.
  launcherState.filesDone -= 1;
  if (Tracing()) Trace("could not put in place: " + failure.cause);
  if (failure.kind == FailureKind::Local) {
    // The installation cannot be written (a full or read-only disk): no server is to blame, and
    // what was fetched is kept for the run that comes once there is room.
    pool.Release(staging);
    return schedule.StopForLocalFault(index, failure);
  }
  // A failed file is fetched again from its start.
  pool.Release(staging, true);
  // A kept part that looked whole and is not the file: dropped, and the file fetched, with no
  // attempt of the server's counted (it sent nothing of this).
  if (!fetched) return schedule.FetchAgain(index);
  // Only a file that fails against an unchanged release counts toward its attempts.
  if (ReleaseChanged()) return schedule.Restart(index);
  schedule.Requeue(index, failure);
}

}  // namespace wyn
