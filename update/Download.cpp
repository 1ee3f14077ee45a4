// Downloading the fetch list: free-space check, retries, progress bookkeeping.
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>
#include <memory>
#include <thread>
#include <vector>

#include "manifest/Md5.h"
#include "manifest/UpdateLog.h"
#include "platform/AtomicFile.h"
#include "platform/InstallationPath.h"
#include "platform/OwnDirectory.h"
#include "platform/TickCount.h"
#include "state/LauncherState.h"
#include "state/PlayerControls.h"
#include "state/ProgressText.h"
#include "state/RunReport.h"
#include "update/CAutoUpdater.h"
#include "delta/ApplyPatch.h"
#include "update/Decompress.h"
#include "manifest/EntryName.h"
#include "transfer/RateLimiter.h"
#include "update/ServerFiles.h"
#include "transfer/StagingPool.h"
#include "transfer/TransferLane.h"

namespace wyn {

namespace {

constexpr int64_t kSizeWorthAsking = 256 * 1024;  // listed bytes from which a file's progress is shown as it comes

const char* FailureText(int result) {
  switch (result) {
    case FetchFailed: return "Downloading timed out!";
    case FetchNoConnection: return "Unable to connect to server!";
    default: return "Version verification timed out!";
  }
}

// Staging files per transfer: the one it fetches into, and two more waiting to be put in place.
constexpr size_t kStagingFilesPerTransfer = 3;

int64_t FileSizeOf(const LocalFile& file) {
  struct stat st {};
  return file.fd >= 0 && ::fstat(file.fd, &st) == 0 ? st.st_size : 0;
}

// Why an entry of the fetch list is not to be written, or nullptr.
const char* EntryProblem(const FileInfo& entry) {
  if (const char* problem = EntryNameProblem(entry.name)) return problem;
  if (!StaysInsideInstallation(entry.name)) return "the path leads out of the installation through a symbolic link";
  return nullptr;
}

}  // namespace

// An amount of disk space as the message about it says it: whole B, KB or MB of 1024.
std::string CAutoUpdater::DiskSpaceAmount(uint64_t bytes) {
  uint64_t amount = bytes;
  const char* unit = "B";
  if (amount > 1024) {
    amount /= 1024;
    unit = "KB";
    if (amount > 1024) {
      amount /= 1024;
      unit = "MB";
    }
  }
  return std::to_string(amount) + unit;
}

std::string CAutoUpdater::DiskSpaceMessage(uint64_t needed) {
  return "Requires " + DiskSpaceAmount(needed) + " space on your harddisk. Please delete some files to make space!";
}

// What the run needs on disk for an entry: a whole file's download beside the file it
// replaces (twice its listed size), or a patched file's patch and its new content.
uint64_t CAutoUpdater::SpaceNeededFor(const FileInfo& entry) const {
  const uint64_t size = static_cast<uint64_t>(std::max<int64_t>(entry.size, 0));
  const auto offered = m_patchesEnabled ? m_patchIndex.find({InstalledDigest(entry), entry.digest}) : m_patchIndex.end();
  if (offered == m_patchIndex.end()) return 2 * size;
  return std::min<uint64_t>(static_cast<uint64_t>(std::max<int64_t>(offered->second.patchBytes, 0)), size) + size;
}

// What the run will fetch: a patch (at most its file's listed size, whatever the unsigned index
// claims) where the server offers one, else the whole file (its listed size).
int64_t CAutoUpdater::BytesToDownload() const {
  int64_t total = 0;
  for (const FileInfo& entry : m_fetchList) {
    const uint64_t size = static_cast<uint64_t>(std::max<int64_t>(entry.size, 0));
    const uint64_t needed = SpaceNeededFor(entry) - size;  // the download: the patch, or the whole file
    total = static_cast<int64_t>(std::min<uint64_t>(static_cast<uint64_t>(total) + needed, INT64_MAX));
  }
  return total;
}

int CAutoUpdater::CheckDiskSpace() {
  struct statvfs volume {};
  if (::statvfs(".", &volume) != 0) {
    runReport.failureDetail.Set(std::string("the free space of the installation's disk cannot be measured: ") +
                                std::strerror(errno));
    return 0;
  }
  const uint64_t available = static_cast<uint64_t>(volume.f_bavail) * volume.f_frsize;
  // What each file needs (SpaceNeededFor); a total that was kept at the largest 64-bit
  // number (a manifest listing more than any disk holds) stays impossible.
  const bool impossible = m_fetchBytes == std::numeric_limits<int64_t>::max();
  uint64_t needed = 0;
  for (const FileInfo& entry : m_fetchList) {
    const uint64_t more = SpaceNeededFor(entry);
    needed = more > UINT64_MAX - needed ? UINT64_MAX : needed + more;
  }
  if (!impossible && available > needed) return 1;
  // The detail names the message's figure, in the message's units.
  runReport.failureDetail.Set(impossible ? "the server's manifest lists more bytes than any disk holds"
                                         : "the update needs " + DiskSpaceAmount(needed) + " free in the installation, " +
                                               DiskSpaceAmount(available) + " are free");
  Fatal(DiskSpaceMessage(needed), 3);
}

int CAutoUpdater::OnUpdateBegin() {
  launcherState.totalBytes = m_fetchBytes;
  launcherState.bytesDone = 0;
  launcherState.elapsedMs = 0;
  launcherState.averageRate = 0;
  launcherState.currentRate = 0;
  launcherState.previousRate = 0;
  launcherState.totalFiles = m_fetchCount;
  launcherState.currentFile.Set({});
  launcherState.filesDone = 0;
  launcherState.statusText.Set("Update in progress...");
  for (WindowNotification n : {WindowNotification::SpeedTimerStart, WindowNotification::StatusChanged,
                               WindowNotification::FileChanged, WindowNotification::RateChanged,
                               WindowNotification::FileCountChanged, WindowNotification::ProgressChanged})
    Notify(n);
  return 0;
}

// An entry that is not put in place counts as handled with its listed size, and leaves the
// run incomplete so that the next run asks for it again.
void CAutoUpdater::CountSkippedEntry(const FileInfo& entry, const std::string& reason, EntryProgress& progress) {
  launcherState.filesDone += 1;
  launcherState.bytesDone += progress.Complete();
  Notify(WindowNotification::FileCountChanged);
  Notify(WindowNotification::ProgressChanged);
  launcherState.incomplete = 1;
  launcherState.skippedFiles.Add(entry.name, reason);
}

// Files are fetched by one transfer or by several at once (parallel); each fetched file is put
// in place on the applier's thread while the next ones are already being fetched. When the
// release the server offers changes under the run (a publisher published onto the folder
// being served), the run starts over with the new release, a few times at most.
int CAutoUpdater::UpdateFiles() {
  while (DownloadFetchList()) {
    ++m_restarts;
    m_releaseChanged = false;
    WriteLog("The server's release changed during the update: starting over with it\n");
    if (Tracing()) Trace("the server's release changed during the update: starting over with it");
    launcherState.incomplete = 0;
    launcherState.skippedFiles.Clear();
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
  return 1;
}

// One pass over the fetch list; true when it ended because the server's release changed.
bool CAutoUpdater::DownloadFetchList() {
  OnUpdateBegin();
  m_entryProgress.clear();
  for (const FileInfo& entry : m_fetchList) m_entryProgress.emplace_back(entry.size);
  // What is installed of each entry now, before the record changes under the transfers: the
  // content a patch may start from.
  m_baseDigests.clear();
  for (const FileInfo& entry : m_fetchList) m_baseDigests.push_back(InstalledDigest(entry));
  ForgetOtherPartials();
  m_manifest.BeginJournal();
  m_lastBlockTick = 0;
  // The player's cap when one is set (in the window, while the run goes on), else max_rate.
  auto limiter =
      std::make_unique<RateLimiter>([] { return static_cast<uint64_t>(std::max<int64_t>(playerControls.EffectiveCap(), 0)); });
  SetRateLimiter(limiter.get());

  FetchSchedule schedule(m_fetchList.size(), updateTimings.retryPauseMs);
  const int32_t transfers = std::clamp<int32_t>(m_parallel, 1, std::max<int32_t>(1, static_cast<int32_t>(m_fetchList.size())));
  StagingPool staging(kStagingFilesPerTransfer * static_cast<size_t>(transfers));
  std::string fatal;
  {
    SerialWorker applier;
    std::vector<std::unique_ptr<TransferLane>> lanes;
    std::vector<std::thread> threads;
    const auto run = [this, &schedule, &applier, &staging](CFtpDownloader& transfer, EntryProgress*& current) {
      for (size_t index; schedule.Take(index);) FetchEntry(transfer, current, index, schedule, staging, applier);
    };
    for (int k = 1; k < transfers; ++k) {
      lanes.push_back(std::make_unique<TransferLane>(*this, m_server, m_user, m_password));
      lanes.back()->SetRateLimiter(limiter.get());
      lanes.back()->SetNetwork(m_proxy, m_caFile);
      lanes.back()->SetRateFloor(m_minRateKB * 1000);
      threads.emplace_back([&run, lane = lanes.back().get()] { run(*lane, lane->current); });
    }
    run(*this, m_current);
    fatal = schedule.WaitForEnd();
    for (std::thread& t : threads) t.join();
    applier.Drain();
  }
  SetRateLimiter(nullptr);
  std::error_code ec;
  std::filesystem::remove(kPartialFolder, ec);  // when no part is kept for a later run
  // What was put in place stays recorded, also when the run ends here.
  m_manifest.EndJournal();
  if (!m_manifest.RecordError().empty())
    runReport.warnings.Add(m_manifest.RecordError() + " (its journal in .wyn keeps the record; the next run folds it in)");
  if (!fatal.empty()) {
    runReport.failureDetail.Set(schedule.FatalDetail());
    Fatal(fatal, 2);
  }
  if (schedule.restarting()) return true;
  runReport.outcome = RunOutcome::Updated;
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

void CAutoUpdater::FetchEntry(CFtpDownloader& transfer, EntryProgress*& current, size_t index,
                              FetchSchedule& schedule, StagingPool& pool, SerialWorker& applier) {
  const FileInfo& entry = m_fetchList[index];
  EntryProgress& progress = m_entryProgress[index];
  current = &progress;
  if (const char* problem = EntryProblem(entry)) {
    WriteLog("Refused <%s>: %s\n", entry.name, problem);
    CountSkippedEntry(entry, problem, progress);
    schedule.Done(index);
    return;
  }
  if (FetchEntryByPatch(transfer, index, pool, applier)) {
    schedule.Done(index);
    return;
  }
  // At most what the listed size can be compressed to: a server that sends more fails the
  // attempt before it fills the disk or the memory. A large file's bytes are kept across runs
  // under a name of this release's file: a run that ends before it is whole (closed, killed,
  // the power gone) leaves them, and the next run goes on from there.
  const int64_t bound = GzipBound(std::max<int64_t>(entry.size, 0));
  const bool kept = bound >= StagingPool::kInMemoryBelow;
  const LocalFile& staging = kept ? pool.AcquireKept(bound, kPartialFolder, PartialName(entry)) : pool.Acquire(bound);
  // A reused staging file holds another file's bytes; a kept part, this one's of an earlier run.
  int64_t offset = staging.kept ? FileSizeOf(staging) : 0;
  if (offset > 0 && Tracing())
    Trace("going on with " + std::string(entry.name) + " from byte " + std::to_string(offset) + " (an earlier run's)");
  for (;;) {
    playerControls.WaitWhilePaused();
    PrepareTarget(entry);
    // A small file is not worth the exchange about its size: its share of the progress comes
    // whole, and a transfer cut short fails its unpacking.
    const bool askSize = entry.size >= kSizeWorthAsking || offset > 0;
    const int result = transfer.FetchFileFrom(std::string("run_dest/") + entry.name, staging, offset, askSize);
    if (result == FetchRefused) {
      pool.Release(staging, true);
      // A file the new release no longer has, on a server that changed meanwhile.
      if (ReleaseChanged()) return schedule.Restart(index);
      CountSkippedEntry(entry, transfer.LastError(), progress);
      schedule.Done(index);
      return;
    }
    if (result == FetchDone) {
      if (Tracing()) Trace("fetched " + std::string(entry.name) + " (" + std::to_string(FileSizeOf(staging)) + " bytes)");
      // Put in place or not, the bytes are done with: a failed file is fetched again whole.
      applier.Submit([this, index, &staging, &schedule, &pool] {
        PutInPlace(index, staging, schedule);
        pool.Release(staging, true);
      });
      return;
    }
    // A transfer cut short goes on from the bytes it got; anything else starts over.
    offset = result == FetchFailed ? FileSizeOf(staging) : 0;
    // Paused by the player: no attempt of the file's; it goes on when the player resumes.
    if (transfer.PausedByPlayer()) continue;
    if (Tracing()) Trace("attempt failed: " + transfer.LastError());
    if (!schedule.Failed(index, FailureText(result), transfer.LastError())) {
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

// The name of an entry's kept part: the release, the file and its content, so a part is only
// ever continued by a transfer of the same release's same file.
std::string CAutoUpdater::PartialName(const FileInfo& entry) const {
  Md5 md5;
  const std::string key = m_serverRelease + "\n" + entry.name + "\n" + entry.digest;
  md5.Update(key.data(), key.size());
  return md5.HexText();
}

// Kept parts of files this run does not fetch (another release's, or files already in place)
// are of no use any more.
void CAutoUpdater::ForgetOtherPartials() const {
  std::set<std::string> wanted;
  for (const FileInfo& entry : m_fetchList) wanted.insert(PartialName(entry));
  std::error_code ec;
  for (const auto& file : std::filesystem::directory_iterator(kPartialFolder, ec)) {
    if (!wanted.count(file.path().filename().string())) std::filesystem::remove(file.path(), ec);
  }
  std::filesystem::remove(kPartialFolder, ec);  // only when empty
}

std::string CAutoUpdater::InstalledDigest(const FileInfo& entry) const {
  const FileInfo* installed = m_manifest.Find(entry.name);
  if (installed == nullptr || std::strcmp(installed->digest, kWrongFormat) == 0) return {};
  return installed->digest;
}

bool CAutoUpdater::FetchEntryByPatch(CFtpDownloader& transfer, size_t index, StagingPool& pool, SerialWorker& applier) {
  const FileInfo& entry = m_fetchList[index];
  const std::string& base = m_baseDigests[index];
  if (!m_patchesEnabled || base.empty()) return false;
  const auto offered = m_patchIndex.find({base, entry.digest});
  if (offered == m_patchIndex.end()) return false;
  // The index is not signed: the bound is the file's listed size, whatever it claims.
  const LocalFile& staging = pool.Acquire(std::max<int64_t>(entry.size, 0));
  transfer.ShowAs(std::string("run_dest/") + entry.name);
  int result;
  for (int64_t offset = 0;; offset = FileSizeOf(staging)) {
    playerControls.WaitWhilePaused();
    result = transfer.FetchFileFrom("run_dest/" + PatchPath(base, entry.digest), staging, offset, true);
    // Paused by the player: the patch goes on from its bytes once resumed.
    if (result == FetchDone || !transfer.PausedByPlayer()) break;
  }
  transfer.ShowAs({});
  std::string why = transfer.LastError();
  bool applied = false;
  if (result == FetchDone) {
    // Applied where every file is put in place, one after the other; this transfer waits.
    std::promise<bool> outcome;
    applier.Submit([&] {
      const bool ok = ApplyPatch(entry, base, staging, [&] { m_manifest.RecordIntent(entry); }, why);
      if (ok) {
        m_manifest.UpdateEntry(entry);
        ++runReport.filesInstalled;
      }
      outcome.set_value(ok);
    });
    applied = outcome.get_future().get();
    // The patch counted as the file done; the whole file is counted when it comes.
    if (!applied) launcherState.filesDone -= 1;
  }
  const int64_t patchBytes = FileSizeOf(staging);
  pool.Release(staging);
  if (!applied) {
    if (runReport.patchesUnused++ == 0) runReport.patchProblem.Set(why);
    WriteLog("<%s> not patched: %s\n", entry.name, why.c_str());
    if (Tracing()) Trace("not patched (" + why + "): fetching " + entry.name + " whole");
    return false;
  }
  ++runReport.filesPatched;
  runReport.patchBytes += patchBytes;
  runReport.patchedFileBytes += entry.size;
  WriteLog("Patched <%s>\n", entry.name);
  if (Tracing()) Trace("patched " + std::string(entry.name) + " (" + std::to_string(patchBytes) + " bytes)");
  return true;
}

// On the applier's thread.
void CAutoUpdater::PutInPlace(size_t index, const LocalFile& staging, FetchSchedule& schedule) {
  // A file that failed is fetched again from its start.
  std::string why;
  bool serversFault = false;
  if (ApplyEntry(m_fetchList[index], staging, &why, &serversFault)) {
    schedule.Done(index);
    return;
  }
  // Counted again when it has been fetched again; its bytes were counted once already.
  launcherState.filesDone -= 1;
  if (Tracing()) Trace("could not put in place: " + why);
  // Only a file that fails against an unchanged release counts toward its attempts.
  if (serversFault && ReleaseChanged()) return schedule.Restart(index);
  schedule.Requeue(index, "Restoring files error!", why);
}

int CAutoUpdater::OnFileBegin(const std::string& remotePath) {
  ReportFileBegin(remotePath);
  return 0;
}

int CAutoUpdater::OnBlockRead(uint32_t bytes, uint32_t milliseconds) {
  if (m_current != nullptr) ReportBlock(*m_current, bytes, milliseconds, m_resumeOffset + m_fileBytes, m_fileSize);
  return 0;
}

int CAutoUpdater::OnFileDone(const std::string&, const std::string&) {
  if (m_current != nullptr) ReportFileDone(*m_current);
  return 0;
}

void CAutoUpdater::ReportFileBegin(const std::string& remotePath) {
  launcherState.currentFile.Set(remotePath);
  Notify(WindowNotification::FileChanged);
}

void CAutoUpdater::ReportBlock(EntryProgress& progress, uint32_t bytes, uint32_t milliseconds, int64_t received,
                               int64_t announced) {
  // With several transfers the rate is that of all of them: the time since any last block.
  const uint32_t now = GetTickCount();
  const uint32_t previous = m_lastBlockTick.exchange(now);
  if (m_parallel > 1 && previous != 0) milliseconds = now - previous;
  launcherState.AddTransferSample(bytes, milliseconds);
  runReport.bytesOnWire += bytes;
  launcherState.bytesDone += progress.Advance(received, announced);
  Notify(WindowNotification::ProgressChanged);
  Notify(WindowNotification::RateChanged);
}

void CAutoUpdater::ReportFileDone(EntryProgress& progress) {
  launcherState.filesDone += 1;
  launcherState.bytesDone += progress.Complete();
  Notify(WindowNotification::FileCountChanged);
}

}  // namespace wyn
