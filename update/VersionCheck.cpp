// Deciding whether the client is current and, if not, which files to fetch.
#include <cstdio>

#include "platform/AppName.h"
#include "platform/AtomicFile.h"
#include "platform/TickCount.h"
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

int CAutoUpdater::CheckVersion() {
  std::string localVersion;
  const bool haveLocal = ReadFirstLine(kVersionRecord, localVersion);
  m_manifest.Load(kLocalManifest);
  SetStatusText(m_pNotifyWnd, "Connecting to Update Server...");

  for (int failures = 0; FetchFile("run_dest/ver", kStagingFile) != FetchDone;) {
    SleepMs(updateTimings.retryPauseMs);
    SelectServer(static_cast<uint16_t>(++failures));
    if (failures == kVersionAttempts) {
      SetStatusText(m_pNotifyWnd, "Connecting to update server failed!");
      ShowMessage(m_pNotifyWnd,
                  "Connecting to update server failed. Please download manual patch from official website!",
                  "Auto Update");
      return 0;
    }
  }
  DecompressFile(kStagingFile, kServerVersion);
  std::string serverVersion;
  ReadFirstLine(kServerVersion, serverVersion);
  SetStatusText(m_pNotifyWnd, "Fetching Path Version...");

  if (haveLocal && localVersion == serverVersion) {
    std::remove(kServerVersion);
    std::remove(kServerManifest);
    return 0;
  }
  SetStatusText(m_pNotifyWnd, "New version found. Obtaining patch info...");
  for (int attempt = 1; FetchFile("run_dest/VerComp.dat", kStagingFile) != FetchDone; ++attempt) {
    SleepMs(updateTimings.retryPauseMs);
    if (attempt == kManifestAttempts)
      Fatal("New version found. Unable to obtain patch info, please try again later!", 3);
  }
  DecompressFile(kStagingFile, kServerManifest);
  SetStatusText(m_pNotifyWnd, "Verifying version info...");
  m_manifest.Compare(kServerManifest, m_fetchList, m_fetchBytes);
  m_fetchCount = static_cast<int32_t>(m_fetchList.size());
  if (m_fetchCount != 0) return 1;

  if (!FileExists(kVersionRecord)) CopyFileAtomically(kServerVersion, kVersionRecord);
  std::remove(kServerVersion);
  std::remove(kServerManifest);
  return 0;
}

}  // namespace wyn
