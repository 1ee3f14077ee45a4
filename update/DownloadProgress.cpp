// The download's progress: what the window and the run's report are told as files and blocks come.
#include "platform/TickCount.h"
#include "state/LauncherState.h"
#include "update/CAutoUpdater.h"

namespace wyn {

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
  runReport.fileResults.Add(entry.name, "skipped", entry.size, reason);
  launcherState.filesDone += 1;
  launcherState.bytesDone += progress.Complete();
  Notify(WindowNotification::FileCountChanged);
  Notify(WindowNotification::ProgressChanged);
  launcherState.incomplete = 1;
  launcherState.skippedFiles.Add(entry.name, reason);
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
  runReport.mirrorBytes += bytes;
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
