// Deciding whether the client is current and, if not, which files to fetch.
#include <unistd.h>

#include <algorithm>
#include <set>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/AppName.h"
#include "platform/AtomicFile.h"
#include "platform/OwnDirectory.h"
#include "platform/TickCount.h"
#include "state/LauncherState.h"
#include "state/RunReport.h"
#include "state/StatusText.h"
#include "update/CAutoUpdater.h"
#include "update/Decompress.h"
#include "update/SignedRelease.h"
#include "trust/ReleaseStatement.h"

namespace wyn {

namespace {

constexpr int kVersionAttempts = 5;
constexpr int kManifestAttempts = 3;
constexpr size_t kVersionTextMax = 63;

// The last cause of each server tried, the most telling first: what a server said (a refused
// file, a rejected login) before a server that broke off, before one that was not reached.
class ServerCauses {
 public:
  void Add(const std::string& server, FailureKind kind, const std::string& cause) {
    for (Cause& c : m_causes) {
      if (c.server == server) {
        c = {server, kind, cause};
        return;
      }
    }
    m_causes.push_back({server, kind, cause});
  }
  std::string Text() const {
    std::vector<Cause> sorted = m_causes;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Cause& a, const Cause& b) { return a.kind < b.kind; });
    std::string text;
    for (const Cause& c : sorted) text += (text.empty() ? "" : "\n") + c.cause;
    return text;
  }

 private:
  struct Cause {
    std::string server;
    FailureKind kind;
    std::string cause;
  };
  std::vector<Cause> m_causes;
};

// The installation can be written: checked before any server is asked, so that a fault of
// the player's folder is never taken for an unreachable server.
bool InstallationWritable(std::string& why) {
  if (::access(".", W_OK) == 0) return true;
  std::error_code ec;
  why = "cannot write in the installation (" + std::filesystem::current_path(ec).string() + "): " + std::strerror(errno);
  return false;
}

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
// and a file that does not decompress whole counts as not fetched. kind says whose failure it
// was (a local one when the installation could not be written).
bool CAutoUpdater::FetchServerFile(const std::string& remotePath, const std::string& localPath, FailureKind& kind,
                                   bool signedManifest) {
  std::remove(localPath.c_str());
  if (Tracing()) Trace("asking " + m_server + " for " + remotePath);
  std::string why;
  UnpackRules rules;
  rules.failure = &why;
  bool writable = true;
  rules.targetWritable = &writable;
  kind = FailureKind::None;
  if (FetchFile(remotePath, kStagingFile) != FetchDone) {
    why = LastError();
    kind = LastFailureKind();
  } else if (signedManifest && !(why = m_trust->CheckManifest(ReadWholeFile(kStagingFile))).empty()) {
    // Checked as served, before anything of it is unpacked or read.
    kind = FailureKind::Untrusted;
    why = m_server + ": " + why;
  } else if (DecompressFile(kStagingFile, localPath, rules) == 1) {
    return true;
  } else {
    // A file that does not unpack whole is the server's; one that cannot be written is ours.
    kind = writable ? FailureKind::Transfer : FailureKind::Local;
  }
  runReport.failureDetail.Set(why);
  if (Tracing()) Trace("failed: " + why);
  return false;
}

// The whole of a (small) file; empty when it cannot be read.
std::string CAutoUpdater::ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool CAutoUpdater::CheckReleaseStatement(FailureKind& kind) {
  constexpr const char* kSignatureCopy = ".wyn/release.sig";
  EnsureRealDirectory(kOwnDirectory);
  if (!FetchServerFile("run_dest/release.sig", kSignatureCopy, kind)) {
    // A server that answers that there is no signature offers an unsigned release.
    if (kind == FailureKind::Refused) {
      kind = FailureKind::Untrusted;
      runReport.failureDetail.Set(m_server + ": run_dest/release.sig is missing: the release is not signed");
    }
    return false;
  }
  const std::string signature = ReadWholeFile(kSignatureCopy);
  std::remove(kSignatureCopy);
  // The whole first line of ver: the statement names the release text whole.
  std::string release = ReadWholeFile(kServerVersion);
  release = release.substr(0, release.find_first_of("\r\n"));
  const std::string why = m_trust->CheckStatement(signature, release, AcceptedCounter(), static_cast<int64_t>(std::time(nullptr)));
  if (why.empty()) return true;
  kind = FailureKind::Untrusted;
  runReport.failureDetail.Set(m_server + ": " + why);
  return false;
}

void CAutoUpdater::FetchPatchIndex() {
  constexpr const char* kIndexCopy = ".wyn/VerPatch.dat";
  EnsureRealDirectory(kOwnDirectory);
  FailureKind kind;
  const std::string cause = runReport.failureDetail.Get();
  if (FetchServerFile(std::string("run_dest/") + kPatchIndex, kIndexCopy, kind)) {
    if (!ParsePatchIndex(ReadWholeFile(kIndexCopy), m_patchIndex) && Tracing()) Trace("the server's patch index is damaged");
  }
  std::remove(kIndexCopy);
  // A server without patches (an older publisher, or none made) is no failure.
  runReport.failureDetail.Set(cause);
  if (Tracing()) Trace(std::to_string(m_patchIndex.size()) + " patches offered");
}

void CAutoUpdater::ForgetServerFiles() {
  std::remove(kServerVersion);
  std::remove(kServerManifest);
}

int CAutoUpdater::GiveUpConnecting(RunOutcome outcome, const std::string& cause) {
  // A release that is not the publisher's leaves nothing of itself behind.
  if (outcome == RunOutcome::Untrusted) ForgetServerFiles();
  runReport.outcome = outcome;
  runReport.failureDetail.Set(cause);
  SetStatusText(m_pNotifyWnd, "Connecting to update server failed!");
  ShowMessage(m_pNotifyWnd, "Connecting to update server failed. Please download manual patch from official website!",
              "Auto Update", cause);
  return 0;
}

int CAutoUpdater::CheckVersion() {
  std::string localVersion;
  const bool haveLocal = ReadFirstLine(kVersionRecord, localVersion);
  m_manifest.LoadLocalRecord();
  SetStatusText(m_pNotifyWnd, "Connecting to Update Server...");

  // Faults of the installation end the check before any server is asked: no server could
  // help, and none is to blame.
  std::string why;
  if (!m_configFaults.empty()) {
    std::string faults;
    for (const std::string& fault : m_configFaults) faults += (faults.empty() ? "" : "\n") + fault;
    return GiveUpConnecting(RunOutcome::ConfigFault, faults);
  }
  if (m_noUsableServer) return GiveUpConnecting(RunOutcome::ConfigFault, runReport.failureDetail.Get());
  if (!InstallationWritable(why)) return GiveUpConnecting(RunOutcome::LocalFault, why);

  // With a release_key, a server whose release is not the signed one is passed over as one
  // that cannot be reached; when none offers a signed release, nothing is fetched.
  ServerCauses causes;
  std::set<std::string> untrusted;  // servers that offered a release the publisher did not sign
  const size_t usable = static_cast<size_t>(std::count(m_usable.begin(), m_usable.end(), true));
  for (int failures = 0;;) {
    FailureKind kind;
    if (FetchServerFile("run_dest/ver", kServerVersion, kind) && (!m_trust || CheckReleaseStatement(kind))) break;
    if (kind == FailureKind::Local) return GiveUpConnecting(RunOutcome::LocalFault, runReport.failureDetail.Get());
    causes.Add(m_server, kind, runReport.failureDetail.Get());
    // Asking again will not change what a server signed: once every server offered an
    // unsigned or wrongly signed release, the check ends.
    if (kind == FailureKind::Untrusted) untrusted.insert(m_server);
    if (!untrusted.empty() && untrusted.size() >= usable) return GiveUpConnecting(RunOutcome::Untrusted, causes.Text());
    SleepMs(updateTimings.retryPauseMs);
    SelectServer(static_cast<uint16_t>(++failures));
    if (failures == kVersionAttempts)
      return GiveUpConnecting(untrusted.empty() ? RunOutcome::NoServer : RunOutcome::Untrusted, causes.Text());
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
    if (m_trust) StoreAcceptedCounter(m_trust->Counter());
    return 0;
  }
  SetStatusText(m_pNotifyWnd, "New version found. Obtaining patch info...");
  bool readWhole = true;
  for (int attempt = 1;; ++attempt) {
    FailureKind kind = FailureKind::None;
    if (FetchServerFile("run_dest/VerComp.dat", kServerManifest, kind, m_trust != nullptr) &&
        m_manifest.Compare(kServerManifest, m_fetchList, m_fetchBytes, &readWhole) == 1)
      break;
    if (kind == FailureKind::Untrusted) return GiveUpConnecting(RunOutcome::Untrusted, runReport.failureDetail.Get());
    if (kind == FailureKind::Local) runReport.outcome = RunOutcome::LocalFault;
    SleepMs(updateTimings.retryPauseMs);
    // The same message and code as ever; a local fault is not worth the other attempts.
    if (attempt == kManifestAttempts || kind == FailureKind::Local)
      Fatal("New version found. Unable to obtain patch info, please try again later!", 3);
  }
  SetStatusText(m_pNotifyWnd, "Verifying version info...");
  if (m_removeRetired && readWhole) FindRetiredFiles();
  // A manifest that could not be read to its end names a release only in part: the run may
  // bring what it lists, but never records the release as installed.
  if (!readWhole) launcherState.incomplete = 1;
  m_fetchCount = static_cast<int32_t>(m_fetchList.size());
  runReport.pendingFiles = m_fetchCount;
  runReport.pendingBytes = m_fetchBytes;
  if (m_fetchCount != 0) {
    // Patches start from installed content: a fresh installation has none to start from.
    const bool anyBase = std::any_of(m_fetchList.begin(), m_fetchList.end(),
                                     [&](const FileInfo& entry) { return !InstalledDigest(entry).empty(); });
    if (m_patchesEnabled && anyBase) FetchPatchIndex();
    return 1;
  }

  RemoveRetiredFiles();
  if (!FileExists(kVersionRecord) && readWhole) CopyFileAtomically(kServerVersion, kVersionRecord);
  std::remove(kServerVersion);
  std::remove(kServerManifest);
  runReport.outcome = RunOutcome::Current;
  if (m_trust && readWhole) StoreAcceptedCounter(m_trust->Counter());
  return 0;
}

}  // namespace wyn
