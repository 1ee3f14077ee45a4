// Downloading the fetch list: the transfers, retries, a release changed under the run, kept parts.
#include <sys/mman.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "manifest/EntryName.h"
#include "manifest/Md5.h"
#include "manifest/UpdateLog.h"
#include "platform/InstallationPath.h"
#include "platform/OwnDirectory.h"
#include "platform/TickCount.h"
#include "state/LauncherState.h"
#include "state/PlayerControls.h"
#include "swarm/PeerSwarm.h"
#include "transfer/RateLimiter.h"
#include "transfer/StagingPool.h"
#include "transfer/TransferLane.h"
#include "update/CAutoUpdater.h"

namespace wyn {

namespace {

constexpr int64_t kSizeWorthAsking = 256 * 1024;  // listed bytes from which a file's progress is shown as it comes

// Staging files per transfer: the one it fetches into, and two more waiting to be put in place.
constexpr size_t kStagingFilesPerTransfer = 3;

// Why an entry of the fetch list is not to be written, or nullptr.
const char* EntryProblem(const FileInfo& entry, const std::string& root) {
  if (const char* problem = EntryNameProblem(entry.name)) return problem;
  if (!StaysInsideInstallation(root, entry.name)) return "the path leads out of the installation through a symbolic link";
  return nullptr;
}

}  // namespace

// A pass ended because the release the server offers changed under it (a publisher published
// onto the folder being served): what this pass noted of the run goes, and the run starts over
// with the new release (UpdateDriver.cpp); a few times at most, as ReleaseChanged counts them.
void CAutoUpdater::StartOver() {
  ++m_restarts;
  m_releaseChanged = false;
  WriteLog("The server's release changed during the update: starting over with it\n");
  if (Tracing()) Trace("the server's release changed during the update: starting over with it");
  launcherState.incomplete = 0;
  launcherState.skippedFiles.Clear();
}

// Files are fetched by one transfer or by several at once (parallel); each fetched file is put
// in place on the applier's thread while the next ones are already being fetched.
// One pass over the fetch list; true when it ended because the server's release changed.
Result<bool> CAutoUpdater::DownloadFetchList(FetchPlan& plan) {
  runReport.filesInstalledBeforePass = runReport.filesInstalled.load();
  OnUpdateBegin();
  ForgetOtherPartials(plan);
  m_installationRoot = InstallationRoot();  // the run does not change directory
  m_placed.Load();
  m_manifest.BeginJournal();
  m_lastBlockTick = 0;
  // The player's cap when one is set (in the window, while the run goes on), else max_rate.
  auto limiter =
      std::make_unique<RateLimiter>([] { return static_cast<uint64_t>(std::max<int64_t>(playerControls.EffectiveCap(), 0)); });
  SetRateLimiter(limiter.get());

  FetchSchedule schedule(plan.size(), updateTimings.retryPauseMs);
  m_knownFolders.Clear();
  const int32_t transfers = std::clamp<int32_t>(m_parallel, 1, std::max<int32_t>(1, static_cast<int32_t>(plan.size())));
  StagingPool staging(kStagingFilesPerTransfer * static_cast<size_t>(transfers));
  std::optional<Failure> stop;
  m_current = nullptr;
  {
    SerialWorker applier;
    // Other players bring what they can of the plan beside the transfers (PeerSharing.cpp).
    JoinSwarm(plan, schedule, applier);
    std::vector<std::unique_ptr<TransferLane>> lanes;
    std::vector<std::thread> threads;
    const auto run = [this, &plan, &schedule, &applier, &staging](CFtpDownloader& transfer, EntryProgress*& current) {
      for (size_t index; schedule.Take(index);) FetchEntry(transfer, current, plan[index], index, schedule, staging, applier);
    };
    for (int k = 1; k < transfers; ++k) {
      lanes.push_back(std::make_unique<TransferLane>(*this, m_server, m_user, m_password));
      lanes.back()->SetRateLimiter(limiter.get());
      lanes.back()->SetNetwork(m_proxy, m_caFile);
      lanes.back()->SetRateFloor(m_minRateKB * 1000);
      threads.emplace_back([&run, lane = lanes.back().get()] { run(*lane, lane->current); });
    }
    run(*this, m_current);
    stop = schedule.WaitForEnd();
    // What the swarm has whole it goes on sharing; it fetches and reports nothing more.
    if (m_swarm) m_swarm->EndFetching();
    for (std::thread& t : threads) t.join();
    applier.Drain();
  }
  SetRateLimiter(nullptr);
  std::error_code ec;
  std::filesystem::remove(kPartialFolder, ec);  // when no part is kept for a later run
  // What was put in place stays recorded, also when the run ends here.
  m_manifest.EndJournal();
  m_placed.Save([this](const std::string& name) {
    const FileInfo* recorded = m_manifest.Find(name);
    return recorded != nullptr && std::strcmp(recorded->digest, kWrongFormat) != 0;
  });
  if (!m_manifest.RecordError().empty())
    runReport.warnings.Add(m_manifest.RecordError() + " (its journal in .wyn keeps the record; the next run folds it in)");
  if (stop) return InStep(*stop, Step::Download);
  if (schedule.restarting()) return true;
  runReport.outcome = RunOutcome::Updated;
  if (runReport.peerBytes > 0)
    WriteLog("From other players: %lld bytes; from the mirrors: %lld bytes\n", static_cast<long long>(runReport.peerBytes.load()),
             static_cast<long long>(runReport.mirrorBytes.load()));
  RemoveRetiredFiles();
  OnUpdateEnd();
  return false;
}

// Whether the release the server offers is still the one this run fetches: asked of the server
// (its ver, bounded as ever) on a connection of its own when a file does not match the
// manifest or is refused, at most once every few seconds, and only a few times a run. A server
// that cannot be asked counts as unchanged: the failure then counts as ever.
bool CAutoUpdater::ReleaseChanged() {
  constexpr uint32_t kProbeSpacingMs = 1000;  // the retry pause: each retry may ask
  std::lock_guard<std::mutex> lock(m_releaseProbeMutex);
  if (m_releaseChanged) return true;
  if (m_restarts >= kMostRestarts) return false;
  const uint32_t now = GetTickCount();
  if (m_lastReleaseProbe != 0 && now - m_lastReleaseProbe < kProbeSpacingMs) return false;
  m_lastReleaseProbe = now;
  if (!m_releaseProbe) {
    m_releaseProbe = std::make_unique<TransferLane>(*this, m_server, m_user, m_password);
    m_releaseProbe->SetHooksEnabled(0);
    m_releaseProbe->SetNetwork(m_proxy, m_caFile);
    m_releaseProbe->SetRateFloor(m_minRateKB * 1000);
  }
  LocalFile ver;
  ver.name = "run_dest/ver";
  ver.fd = ::memfd_create("wyn-ver", MFD_CLOEXEC);
  ver.maxBytes = fileBounds.version.wire;
  std::string release;
  if (ver.fd >= 0 && m_releaseProbe->FetchFileFrom("run_dest/ver", ver, 0) == FetchDone)
    ReadGzipLines(ver, fileBounds.version.unpacked, fileBounds.version.unpacked, [&](std::string_view line) {
      release = line;
      return false;
    });
  if (ver.fd >= 0) ::close(ver.fd);
  m_releaseChanged = !release.empty() && release != m_serverRelease;
  if (Tracing()) Trace(m_releaseChanged ? "the server now offers release " + release : std::string("the server's release is unchanged"));
  return m_releaseChanged;
}

void CAutoUpdater::FetchEntry(CFtpDownloader& transfer, EntryProgress*& current, FetchItem& item, size_t index,
                              FetchSchedule& schedule, StagingPool& pool, SerialWorker& applier) {
  const FileInfo& entry = item.entry;
  EntryProgress& progress = item.progress;
  current = &progress;
  // A folder this run made or checked already is not looked at again for each of its files.
  const std::string_view folder = KnownFolders::FolderOf(entry.name);
  bool folderReady = m_knownFolders.Has(folder);
  if (const char* problem = folderReady ? EntryNameProblem(entry.name) : EntryProblem(entry, m_installationRoot)) {
    WriteLog("Refused <%s>: %s\n", entry.name, problem);
    CountSkippedEntry(entry, problem, progress);
    item.outcome = ItemOutcome::Skipped;
    schedule.Done(index);
    return;
  }
  if (FetchEntryByPatch(transfer, item, pool, applier)) {
    item.outcome = ItemOutcome::Patched;
    schedule.Done(index);
    return;
  }
  // At most what the listed size can be compressed to: a server that sends more fails the
  // attempt before it fills the disk or the memory. A large file's bytes are kept across runs
  // under a name of the file and its content: a run that ends before it is whole (closed,
  // killed, the power gone) leaves them, and the next run that wants that content goes on
  // from there.
  const int64_t bound = GzipBound(std::max<int64_t>(entry.size, 0));
  const bool kept = bound >= StagingPool::kInMemoryBelow;
  const LocalFile& staging = kept ? pool.AcquireKept(bound, kPartialFolder, item.keptPart) : pool.Acquire(bound);
  // A reused staging file holds another file's bytes; a kept part, this one's of an earlier run.
  int64_t offset = staging.kept ? LocalFileSize(staging) : 0;
  // A run that ended after the last byte came and before the file was in place left it whole:
  // put in place as it is, with no transfer (a server asked for the bytes past its end sends
  // none, or refuses the range).
  if (offset > 0 && MayHoldWholeFile(staging, entry.size)) {
    if (Tracing()) Trace("putting in place " + std::string(entry.name) + " as an earlier run fetched it");
    ReportFileDone(progress);
    applier.Submit([this, &item, index, &staging, &schedule, &pool] { PutInPlace(item, index, staging, pool, schedule, false); });
    return;
  }
  if (offset > 0 && Tracing())
    Trace("going on with " + std::string(entry.name) + " from byte " + std::to_string(offset) + " (an earlier run's)");
  for (;;) {
    playerControls.WaitWhilePaused();
    // Made (again, on a later attempt: the player may have removed it meanwhile) when needed.
    if (!folderReady) {
      PrepareTarget(entry);
      m_knownFolders.Add(folder);
    }
    folderReady = false;
    // A small file is not worth the exchange about its size: its share of the progress comes
    // whole, and a transfer cut short fails its unpacking.
    const bool askSize = entry.size >= kSizeWorthAsking || offset > 0;
    const int result = transfer.FetchFileFrom(std::string("run_dest/") + entry.name, staging, offset, askSize);
    if (result == FetchRefused) {
      pool.Release(staging, true);
      // A file the new release no longer has, on a server that changed meanwhile.
      if (ReleaseChanged()) return schedule.Restart(index);
      CountSkippedEntry(entry, transfer.LastError(), progress);
      item.outcome = ItemOutcome::Skipped;
      schedule.Done(index);
      return;
    }
    if (result == FetchDone) {
      if (Tracing()) Trace("fetched " + std::string(entry.name) + " (" + std::to_string(LocalFileSize(staging)) + " bytes)");
      applier.Submit([this, &item, index, &staging, &schedule, &pool] { PutInPlace(item, index, staging, pool, schedule, true); });
      return;
    }
    // The staging file cannot be written (a full or read-only disk): the installation's fault.
    // The run stops at once and keeps what came: the next run goes on from there.
    if (transfer.LastFailureKind() == FailureKind::Local) {
      if (Tracing()) Trace("cannot write what comes: " + transfer.LastError());
      pool.Release(staging);
      return schedule.StopForLocalFault(index, Failure{FailureKind::Local, transfer.LastError()});
    }
    // A transfer that failed goes on from the bytes it kept. One that the server answered going
    // on from earlier bytes, and that brought none, starts from the first byte: those bytes may
    // be the whole file already, or more than the server's file, and asked again from the same
    // byte the server brings none again.
    const int64_t held = LocalFileSize(staging);
    const bool broughtNone = result == FetchFailed && offset > 0 && held <= offset && !transfer.PausedByPlayer();
    offset = broughtNone && LocalFileCut(staging, 0) ? 0 : held;
    // Paused by the player: no attempt of the file's; it goes on when the player resumes.
    if (transfer.PausedByPlayer()) continue;
    if (Tracing()) Trace("attempt failed: " + transfer.LastError());
    if (!schedule.Failed(index, Failure{transfer.LastFailureKind(), transfer.LastError(), Step::Download, result})) {
      pool.Release(staging);
      return;
    }
    if (schedule.stopping()) {
      pool.Release(staging);
      schedule.Abandon(index);
      return;
    }
    SleepMs(updateTimings.retryPauseMs);
  }
}

// The name of an entry's kept part: the file and its content, so a part is only ever continued
// by a transfer of the same content of the same file, whichever release lists it.
std::string CAutoUpdater::PartialName(const FileInfo& entry) {
  Md5 md5;
  const std::string key = std::string(entry.name) + "\n" + entry.digest;
  md5.Update(key.data(), key.size());
  return md5.HexText();
}

// The installation holds the server's release whole: no kept part is of use (a run killed after
// a large file was put in place, before it was recorded, left its part).
void CAutoUpdater::ForgetKeptParts() { ForgetOtherPartials({}); }

// Kept parts of content this run does not fetch (a file's content that no release wants any
// more, or files already in place) are of no use any more.
void CAutoUpdater::ForgetOtherPartials(const FetchPlan& plan) {
  std::set<std::string> wanted;
  for (const FetchItem& item : plan) wanted.insert(item.keptPart);
  std::error_code ec;
  for (const auto& file : std::filesystem::directory_iterator(kPartialFolder, ec)) {
    if (!wanted.count(file.path().filename().string())) std::filesystem::remove(file.path(), ec);
  }
  std::filesystem::remove(kPartialFolder, ec);  // only when empty
}

}  // namespace wyn
