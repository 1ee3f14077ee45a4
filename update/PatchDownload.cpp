// Downloading the fetch list: free-space check, retries, progress bookkeeping.
#include <sys/statvfs.h>

#include <cstdio>

#include "manifest/UpdateLog.h"
#include "platform/InstallationPath.h"
#include "platform/TickCount.h"
#include "state/LauncherState.h"
#include "update/CAutoUpdater.h"
#include "update/Decompress.h"
#include "update/EntryName.h"

namespace wyn {

namespace {

// The failure counter is 3 during the fourth attempt, the last one.
constexpr int kLastAttempt = 3;  // failures before the fourth and last attempt

// Any result other than a failed fetch or a missing connection is reported as a verification
// timeout.
const char* FailureText(int result) {
  switch (result) {
    case FetchFailed: return "Downloading timed out!";
    case FetchNoConnection: return "Unable to connect to server!";
    default: return "Version verification timed out!";
  }
}

// Why an entry of the fetch list is not to be written, or nullptr.
const char* EntryProblem(const FileInfo& entry) {
  // The name rules come first; only a well-formed name is checked against symbolic links on its
  // path.
  if (const char* problem = EntryNameProblem(entry.name)) return problem;
  if (!StaysInsideInstallation(entry.name)) return "the path leads out of the installation through a symbolic link";
  return nullptr;
}

}  // namespace

// Divides by 1024 at most twice, truncating, and only when above 1024: 1024 stays "1024B",
// 3,145,728 gives "3MB" and 1,600,000 gives "1MB".
std::string CAutoUpdater::DiskSpaceMessage(uint64_t needed) {
  uint64_t amount = needed;
  const char* unit = "B";
  if (amount > 1024) {
    amount /= 1024;
    unit = "KB";
    if (amount > 1024) {
      amount /= 1024;
      unit = "MB";
    }
  }
  char text[160];
  std::snprintf(text, sizeof text, "Requires %d%s space on your harddisk. Please delete some files to make space!",
                static_cast<int>(amount), unit);
  return text;
}

// Returns 1 when there is room and 0 when the volume cannot be measured, so no check is made;
// otherwise the run ends through Fatal with code 3.
int CAutoUpdater::CheckDiskSpace() {
  struct statvfs volume {};
  if (::statvfs(".", &volume) != 0) return 0;
  // Blocks available to unprivileged users times the fragment size give the free bytes.
  const uint64_t available = static_cast<uint64_t>(volume.f_bavail) * volume.f_frsize;
  // Twice the fetch size must be free, strictly more: 3 MB to fetch needs over 6 MB.
  const uint64_t needed = 2 * static_cast<uint64_t>(static_cast<uint32_t>(m_fetchBytes));
  if (available > needed) return 1;
  Fatal(DiskSpaceMessage(needed), 3);
}

// Resets every progress and rate counter before the first file, then tells the window of each
// change.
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
void CAutoUpdater::CountSkippedEntry(const FileInfo& entry, const std::string& reason) {
  launcherState.filesDone += 1;
  // Complete yields the entry's bytes not yet counted, so the total still reaches the listed size.
  launcherState.bytesDone += static_cast<int32_t>(m_entryProgress.Complete());
  Notify(WindowNotification::FileCountChanged);
  Notify(WindowNotification::ProgressChanged);
  launcherState.incomplete = 1;
  launcherState.skippedFiles.Add(entry.name, reason);
}

// Fetches each entry into the staging file and applies it, retrying after the pause. A refusal
// skips the entry, and the fourth failed fetch or apply ends the run through Fatal with code 2.
int CAutoUpdater::UpdateFiles() {
  OnUpdateBegin();
  for (const FileInfo& entry : m_fetchList) {
    m_entryProgress = EntryProgress(entry.size);
    if (const char* problem = EntryProblem(entry)) {
      WriteLog("Refused <%s>: %s\n", entry.name, problem);
      CountSkippedEntry(entry, problem);
      continue;
    }
    for (int failures = 0;; ++failures) {
      // Runs again before every attempt, not just the first.
      PrepareTarget(entry);
      const int result = FetchFile(std::string("run_dest/") + entry.name, kStagingFile);
      if (result == FetchRefused) {
        CountSkippedEntry(entry, "refused by the server");
        break;
      }
      if (result == FetchDone) {
        if (ApplyEntry(entry)) break;
        if (failures == kLastAttempt) Fatal("Restoring files error!", 2);
        // Counted again when it has been fetched again; its bytes were counted once already.
        launcherState.filesDone -= 1;
      } else if (failures == kLastAttempt) {
        Fatal(FailureText(result), 2);
      }
      // Reached only after a failed fetch or apply that still has attempts left.
      SleepMs(updateTimings.retryPauseMs);
    }
  }
  OnUpdateEnd();
  return 1;
}

int CAutoUpdater::OnFileBegin(const std::string& remotePath) {
  launcherState.currentFile.Set(remotePath);
  Notify(WindowNotification::FileChanged);
  return 0;
}

int CAutoUpdater::OnBlockRead(uint32_t bytes, uint32_t milliseconds) {
  launcherState.AddTransferSample(bytes, milliseconds);
  // Advance returns only the bytes newly done of the current file, so the running total is not
  // counted twice.
  launcherState.bytesDone += static_cast<int32_t>(m_entryProgress.Advance(m_fileBytes, m_fileSize));
  Notify(WindowNotification::ProgressChanged);
  Notify(WindowNotification::RateChanged);
  return 0;
}

// Counts the file and whatever of its size block reads did not yet add.
int CAutoUpdater::OnFileDone(const std::string&, const std::string&) {
  launcherState.filesDone += 1;
  launcherState.bytesDone += static_cast<int32_t>(m_entryProgress.Complete());
  Notify(WindowNotification::FileCountChanged);
  return 0;
}

}  // namespace wyn
