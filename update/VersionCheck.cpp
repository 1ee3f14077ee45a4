// Deciding whether the client is current and, if not, which files to fetch.

#include <set>
#include <cstring>
#include <filesystem>

#include "manifest/ReleaseText.h"
#include "platform/AtomicFile.h"
#include "platform/TickCount.h"
#include "state/LauncherState.h"
#include "state/StatusText.h"
#include "update/CAutoUpdater.h"

namespace wyn {

namespace {

constexpr int kVersionAttempts = 5;
constexpr int kManifestAttempts = 3;
// How often the release is asked again in one check when its manifest is not the signed one.
constexpr int kReleaseRounds = 3;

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
  // The compared characters, and the line end that may follow them.
  char head[kComparedReleaseMax + 2];
  const size_t got = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  text = FirstLineOf(std::string_view(head, got)).substr(0, kComparedReleaseMax);
  return true;
}

void CAutoUpdater::ForgetServerFiles() {
  std::remove(kServerVersion);
  std::remove(kServerManifest);
  std::remove(kFetchedManifestCopy);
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

// The release the servers offer: run_dest/ver (and, with a release_key or release_root, its
// signature) from the fastest server that offers one, trying the others in turn. False, with
// the check given up, when none does.
bool CAutoUpdater::FetchRelease() {
  // With a release_key, a server whose release is not the signed one is passed over as one
  // that cannot be reached; when none offers a signed release, nothing is fetched.
  ServerCauses causes;
  std::set<std::string> untrusted;  // servers that offered a release the publisher did not sign
  const size_t usable = static_cast<size_t>(std::count(m_usable.begin(), m_usable.end(), true));
  for (int failures = 0;;) {
    Result<> offered = FetchServerFile("run_dest/ver", kServerVersion, fileBounds.version);
    if (offered) {
      m_serverRelease = FirstLineOfFile(kServerVersion);
      if (!m_trust) return true;
      offered = CheckReleaseStatement();
      if (offered) return true;
    }
    const Failure& failure = offered.failure();
    if (failure.kind == FailureKind::Local) return GiveUpConnecting(RunOutcome::LocalFault, failure.cause);
    causes.Add(m_server, failure.kind, failure.cause);
    // Asking again will not change what a server signed: once every server offered an
    // unsigned or wrongly signed release, the check ends.
    if (failure.kind == FailureKind::Untrusted) untrusted.insert(m_server);
    if (!untrusted.empty() && untrusted.size() >= usable) return GiveUpConnecting(RunOutcome::Untrusted, causes.Text());
    SleepMs(updateTimings.retryPauseMs);
    SelectServer(static_cast<uint16_t>(++failures));
    if (failures == kVersionAttempts)
      return GiveUpConnecting(untrusted.empty() ? RunOutcome::NoServer : RunOutcome::Untrusted, causes.Text());
  }
}

int CAutoUpdater::CheckVersion() {
  std::string localVersion;
  const bool haveLocal = ReadFirstLine(kVersionRecord, localVersion);
  m_manifest.LoadLocalRecord();
  m_fetchList.clear();
  m_fetchBytes = 0;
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

  // The patch index is read at most twice a check (for the manifest, for the files), and
  // fetched once; it goes when the check ends.
  struct PatchIndexCopy {
    CAutoUpdater& updater;
    ~PatchIndexCopy() { updater.ForgetPatchIndex(); }
  } patchIndexCopy{*this};
  bool readWhole = true;
  for (int round = 1;; ++round) {
    ForgetPatchIndex();  // each round may ask another server
    if (!FetchRelease()) return 0;
    std::string serverVersion;
    ReadFirstLine(kServerVersion, serverVersion);
    runReport.serverVersion.Set(serverVersion);
    runReport.failureDetail.Set({});
    SetStatusText(m_pNotifyWnd, "Fetching Path Version...");

    if (haveLocal && localVersion == serverVersion) {
      std::remove(kServerVersion);
      std::remove(kServerManifest);
      runReport.outcome = RunOutcome::Current;
      FinishKeepingManifest();
      ForgetKeptParts();
      RememberTrustedRelease();
      return 0;
    }
    SetStatusText(m_pNotifyWnd, "New version found. Obtaining patch info...");
    FailureKind kind = FailureKind::None;
    std::string cause;  // of the last attempt that failed
    for (int attempt = 1;; ++attempt) {
      readWhole = true;
      m_fetchList.clear();
      m_fetchBytes = 0;
      // A patch from the manifest of the release installed last, when the server offers one;
      // else (or when it cannot be used) the whole manifest.
      Result<> fetched = Done();
      if (attempt != 1 || !FetchManifestByPatch())
        fetched = FetchServerFile("run_dest/VerComp.dat", kServerManifest, ManifestBound(), m_trust != nullptr);
      kind = fetched ? FailureKind::None : fetched.failure().kind;
      if (!fetched) cause = fetched.failure().cause;
      if (fetched) KeepFetchedManifest();
      if (fetched && m_manifest.Compare(kServerManifest, m_fetchList, m_fetchBytes, &readWhole) == 1) break;
      // A manifest that is not the one signed may be one a mirror is being synced to: the
      // release is asked again (below) a few times before the check gives up.
      if (kind == FailureKind::Untrusted) break;
      if (kind == FailureKind::Local) runReport.outcome = RunOutcome::LocalFault;
      SleepMs(updateTimings.retryPauseMs);
      // The same message and code as ever; a local fault is not worth the other attempts.
      if (attempt == kManifestAttempts || kind == FailureKind::Local) {
        runReport.failureDetail.Set(cause);
        Fatal("New version found. Unable to obtain patch info, please try again later!", 3);
      }
    }
    if (kind != FailureKind::Untrusted) break;
    if (round == kReleaseRounds) return GiveUpConnecting(RunOutcome::Untrusted, cause);
    if (Tracing()) Trace("the manifest is not the signed one: asking for the release again");
    SleepMs(updateTimings.retryPauseMs);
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
    MakeFetchPlan();
    runReport.pendingDownloadBytes = BytesToDownload();
    return 1;
  }

  RemoveRetiredFiles();
  // Nothing to fetch for the server's release: it is the one installed, whatever ver.rec said
  // (a run killed after its last file was recorded had not written it yet).
  if (readWhole) WriteVersionRecord();
  if (readWhole) KeepInstalledManifest();
  if (readWhole) ForgetKeptParts();
  std::remove(kServerVersion);
  std::remove(kServerManifest);
  runReport.outcome = RunOutcome::Current;
  if (readWhole) RememberTrustedRelease();
  return 0;
}

// ver.rec takes the first line of the server's ver, and nothing else a server sent.
bool CAutoUpdater::WriteVersionRecord() const {
  return WriteFileAtomically(kVersionRecord, VersionFileText(m_serverRelease));
}

}  // namespace wyn
