// Deciding whether the client is current and, if not, which files to fetch.

#include <set>
#include <cstring>
#include <filesystem>

#include "manifest/ReleaseText.h"
#include "platform/AtomicFile.h"
#include "platform/TickCount.h"
#include "state/LauncherState.h"
#include "state/StatusText.h"
#include "trust/SignedRelease.h"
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
  // The most telling kind of the causes (Unreachable when there are none).
  FailureKind Kind() const {
    FailureKind kind = FailureKind::Unreachable;
    for (const Cause& c : m_causes) kind = std::min(kind, c.kind);
    return kind;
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

Failure CAutoUpdater::GiveUpConnecting(FailureKind kind, const std::string& cause) {
  // A release that is not the publisher's leaves nothing of itself behind.
  if (kind == FailureKind::Untrusted) ForgetServerFiles();
  return Failure{kind, cause, Step::Release};
}

// The server's ver: its first line is the release it offers (m_serverRelease); the file stays
// in the installation while the update runs.
Result<> CAutoUpdater::FetchVersionFile() {
  std::remove(kServerVersion);  // a stale one is never taken for the server's
  Result<std::string> text = FetchServerText("run_dest/ver", fileBounds.version);
  if (!text) return text.failure();
  if (!WriteFileAtomically(kServerVersion, text.value()))
    return Failure{FailureKind::Local, std::string("cannot write ") + kServerVersion + ": " + std::strerror(errno)};
  m_serverRelease = FirstLineOf(text.value());
  return Done();
}

// The release the servers offer: run_dest/ver (and, with a release_key or release_root, its
// signature) from the fastest server that offers one, trying the others in turn; the check's
// failure when none does.
Result<> CAutoUpdater::FetchRelease() {
  // With a release_key, a server whose release is not the signed one is passed over as one
  // that cannot be reached; when none offers a signed release, nothing is fetched.
  ServerCauses causes;
  std::set<std::string> untrusted;  // servers that offered a release the publisher did not sign
  const size_t usable = static_cast<size_t>(std::count(m_usable.begin(), m_usable.end(), true));
  for (int failures = 0;;) {
    Result<> offered = FetchVersionFile();
    if (offered) {
      if (!m_trust) return Done();
      offered = CheckReleaseStatement();
      if (offered) return Done();
    }
    const Failure& failure = offered.failure();
    if (failure.kind == FailureKind::Local) return GiveUpConnecting(FailureKind::Local, failure.cause);
    causes.Add(m_server, failure.kind, failure.cause);
    // Asking again will not change what a server signed: once every server offered an
    // unsigned or wrongly signed release, the check ends.
    if (failure.kind == FailureKind::Untrusted) untrusted.insert(m_server);
    if (!untrusted.empty() && untrusted.size() >= usable) return GiveUpConnecting(FailureKind::Untrusted, causes.Text());
    SleepMs(updateTimings.retryPauseMs);
    SelectServer(static_cast<uint16_t>(++failures));
    if (failures == kVersionAttempts)
      return GiveUpConnecting(untrusted.empty() ? causes.Kind() : FailureKind::Untrusted, causes.Text());
  }
}

Result<ReleaseFound> CAutoUpdater::CheckRelease() {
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
    return GiveUpConnecting(FailureKind::Configuration, faults);
  }
  if (m_noUsableServer) return GiveUpConnecting(FailureKind::Configuration, m_unusableServers);
  if (!InstallationWritable(why)) return GiveUpConnecting(FailureKind::Local, why);

  // The patch index is read at most twice a check (for the manifest, for the files), and
  // fetched once; it goes when the check ends.
  struct PatchIndexCopy {
    CAutoUpdater& updater;
    ~PatchIndexCopy() { updater.ForgetPatchIndex(); }
  } patchIndexCopy{*this};
  bool readWhole = true;
  for (int round = 1;; ++round) {
    ForgetPatchIndex();  // each round may ask another server
    if (Result<> found = FetchRelease(); !found) return found.failure();
    const std::string serverVersion = m_serverRelease.substr(0, kComparedReleaseMax);
    runReport.serverVersion.Set(serverVersion);
    SetStatusText(m_pNotifyWnd, "Fetching Path Version...");

    if (haveLocal && localVersion == serverVersion) {
      std::remove(kServerVersion);
      std::remove(kServerManifest);
      runReport.outcome = RunOutcome::Current;
      FinishKeepingManifest();
      ForgetKeptParts();
      RememberTrustedRelease();
      return Found({});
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
      SleepMs(updateTimings.retryPauseMs);
      // A local fault is not worth the other attempts.
      if (attempt == kManifestAttempts || kind == FailureKind::Local) return Failure{kind, cause, Step::Manifest};
    }
    if (kind != FailureKind::Untrusted) break;
    if (round == kReleaseRounds) return GiveUpConnecting(FailureKind::Untrusted, cause);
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
    FetchPlan plan = MakeFetchPlan();
    runReport.pendingDownloadBytes = BytesToDownload(plan);
    return Found(std::move(plan));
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
  return Found({});
}

ReleaseFound CAutoUpdater::Found(FetchPlan plan) const {
  ReleaseFound found{m_serverRelease, std::nullopt, std::move(plan)};
  if (m_trust) found.statement = m_trust->Statement();
  return found;
}

// ver.rec takes the first line of the server's ver, and nothing else a server sent.
bool CAutoUpdater::WriteVersionRecord() const {
  return WriteFileAtomically(kVersionRecord, VersionFileText(m_serverRelease));
}

}  // namespace wyn
