// Deciding whether the client is current and, if not, which files to fetch.
#include <cstdio>

#include "platform/AppName.h"
#include "platform/AtomicFile.h"
#include "platform/TickCount.h"
#include "state/LauncherState.h"
#include "state/RunReport.h"
#include "state/StatusText.h"
#include "update/CAutoUpdater.h"
#include "update/Decompress.h"

namespace wyn {

namespace {
constexpr int kVersionAttempts = 5;
constexpr int kManifestAttempts = 3;
constexpr size_t kVersionTextMax = 63;
}  // namespace

bool CAutoUpdater::ReadFirstLine(const std::string& path, std::string& text) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::string line;
  // Read as a text stream would: a CR before the LF belongs to the line end.
  for (int c; line.size() < kVersionTextMax && (c = std::fgetc(file)) != EOF;) {
    if (c == '\n') break;
    if (c == '\r') {
      const int next = std::fgetc(file);
      if (next == '\n' || next == EOF) break;
      std::ungetc(next, file);
    }
    line += static_cast<char>(c);
  }
  std::fclose(file);
  text = line;
  return true;
}

// One attempt at a server file: the old copy is removed first, so a stale one is never read,
// and a file that does not decompress whole counts as not fetched.
bool CAutoUpdater::FetchServerFile(const std::string& remotePath, const std::string& localPath) {
  std::remove(localPath.c_str());
  if (Tracing()) Trace("asking " + m_server + " for " + remotePath);
  std::string why;
  UnpackRules rules;
  rules.failure = &why;
  if (FetchFile(remotePath, kStagingFile) != FetchDone) {
    why = LastError();
  } else if (DecompressFile(kStagingFile, localPath, rules) == 1) {
    return true;
  }
  runReport.failureDetail.Set(why);
  if (Tracing()) Trace("failed: " + why);
  return false;
}

int CAutoUpdater::CheckVersion() {
  std::string localVersion;
  const bool haveLocal = ReadFirstLine(kVersionRecord, localVersion);
  m_manifest.LoadLocalRecord();
  SetStatusText(m_pNotifyWnd, "Connecting to Update Server...");

  for (int failures = 0; !FetchServerFile("run_dest/ver", kServerVersion);) {
    SleepMs(updateTimings.retryPauseMs);
    SelectServer(static_cast<uint16_t>(++failures));
    if (failures == kVersionAttempts) {
      SetStatusText(m_pNotifyWnd, "Connecting to update server failed!");
      runReport.outcome = RunOutcome::NoServer;
      ShowMessage(m_pNotifyWnd,
                  "Connecting to update server failed. Please download manual patch from official website!",
                  "Auto Update", runReport.failureDetail.Get());
      return 0;
    }
  }
  std::string serverVersion;
  ReadFirstLine(kServerVersion, serverVersion);
  runReport.serverVersion.Set(serverVersion);
  runReport.failureDetail.Set({});
  SetStatusText(m_pNotifyWnd, "Fetching Path Version...");

  if (haveLocal && localVersion == serverVersion) {
    std::remove(kServerVersion);
    std::remove(kServerManifest);
    runReport.outcome = RunOutcome::Current;
    return 0;
  }
  SetStatusText(m_pNotifyWnd, "New version found. Obtaining patch info...");
  bool readWhole = true;
  for (int attempt = 1;; ++attempt) {
    if (FetchServerFile("run_dest/VerComp.dat", kServerManifest) &&
        m_manifest.Compare(kServerManifest, m_fetchList, m_fetchBytes, &readWhole) == 1)
      break;
    SleepMs(updateTimings.retryPauseMs);
    if (attempt == kManifestAttempts)
      Fatal("New version found. Unable to obtain patch info, please try again later!", 3);
  }
  SetStatusText(m_pNotifyWnd, "Verifying version info...");
  if (m_removeRetired && readWhole) FindRetiredFiles();
  // A manifest that could not be read to its end names a release only in part: the run may
  // bring what it lists, but never records the release as installed.
  if (!readWhole) launcherState.incomplete = 1;
  m_fetchCount = static_cast<int32_t>(m_fetchList.size());
  if (m_fetchCount != 0) return 1;

  RemoveRetiredFiles();
  if (!FileExists(kVersionRecord) && readWhole) CopyFileAtomically(kServerVersion, kVersionRecord);
  std::remove(kServerVersion);
  std::remove(kServerManifest);
  runReport.outcome = RunOutcome::Current;
  return 0;
}

}  // namespace wyn
