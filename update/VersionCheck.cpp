// Deciding whether the client is current and, if not, which files to fetch.
#include <fcntl.h>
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
#include "platform/FileText.h"
#include "platform/OwnDirectory.h"
#include "platform/TickCount.h"
#include "state/LauncherState.h"
#include "state/RunReport.h"
#include "manifest/UpdateLog.h"
#include "state/StatusText.h"
#include "trust/InstallationTrust.h"
#include "trust/KeyList.h"
#include "update/CAutoUpdater.h"
#include "update/ServerFiles.h"
#include "update/Decompress.h"
#include "trust/SignedRelease.h"
#include "trust/ReleaseStatement.h"

namespace wyn {

namespace {

constexpr int kVersionAttempts = 5;
constexpr int kManifestAttempts = 3;
// How often the release is asked again in one check when its manifest is not the signed one.
constexpr int kReleaseRounds = 3;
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

// The server file into the staging file _TempData as it is served, held to its bound on the
// wire. kind says whose failure it was.
bool CAutoUpdater::FetchServerStaging(const std::string& remotePath, const FileBound& bound, FailureKind& kind) {
  if (Tracing()) Trace("asking " + m_server + " for " + remotePath);
  kind = FailureKind::None;
  LocalFile staging;
  staging.name = kStagingFile;
  staging.maxBytes = bound.wire;
  if (FetchFileFrom(remotePath, staging, 0) == FetchDone) return true;
  kind = LastFailureKind();
  runReport.failureDetail.Set(LastError());
  if (Tracing()) Trace("failed: " + LastError());
  return false;
}

// One attempt at a server file: the old copy is removed first, so a stale one is never read,
// and a file that does not decompress whole, or unpacks to more than its bound, counts as not
// fetched. kind says whose failure it was (a local one when the installation could not be
// written).
bool CAutoUpdater::FetchServerFile(const std::string& remotePath, const std::string& localPath, const FileBound& bound,
                                   FailureKind& kind, bool signedManifest) {
  std::remove(localPath.c_str());
  if (!FetchServerStaging(remotePath, bound, kind)) return false;
  std::string why;
  UnpackRules rules;
  rules.failure = &why;
  rules.maxBytes = bound.unpacked;
  rules.shownAs = remotePath.c_str();
  bool writable = true;
  rules.targetWritable = &writable;
  if (signedManifest && !(why = CheckStagedManifest()).empty()) {
    // Checked as served, before anything of it is unpacked or read.
    kind = FailureKind::Untrusted;
    why = m_server + ": " + why;
  } else if (DecompressFile(kStagingFile, localPath, rules) == 1) {
    return true;
  } else {
    // A file that does not unpack whole is the server's; one that cannot be written is ours.
    kind = writable ? FailureKind::Transfer : FailureKind::Local;
    if (writable) why = m_server + ": " + why;
  }
  runReport.failureDetail.Set(why);
  if (Tracing()) Trace("failed: " + why);
  return false;
}

std::string CAutoUpdater::CheckStagedManifest() const {
  const int fd = ::open(kStagingFile, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string("cannot read ") + kStagingFile + ": " + std::strerror(errno);
  const std::string why = m_trust->CheckManifest(fd);
  ::close(fd);
  return why;
}

// The whole of a small file, bounded before it was fetched; empty when it cannot be read.
std::string CAutoUpdater::ReadWholeFile(const std::string& path) { return ReadFileText(path); }

// The first line of a small file, whole, without its line end.
std::string CAutoUpdater::FirstLineOf(const std::string& path) {
  std::string text = ReadWholeFile(path);
  return text.substr(0, text.find_first_of("\r\n"));
}

// A server file fetched into .wyn/ and read whole (it was bounded); false with kind.
bool CAutoUpdater::FetchSmallFile(const std::string& remotePath, std::string& text, FailureKind& kind) {
  constexpr const char* kCopy = ".wyn/server-file";
  EnsureRealDirectory(kOwnDirectory);
  if (!FetchServerFile(remotePath, kCopy, fileBounds.signature, kind)) {
    std::remove(kCopy);
    return false;
  }
  text = ReadWholeFile(kCopy);
  std::remove(kCopy);
  return true;
}

// With a root key: the key list the server offers, signed by the root this installation
// follows (after the root's handovers to its successors, when it missed them).
bool CAutoUpdater::FetchKeyList(FailureKind& kind) {
  constexpr int kMostHandovers = 8;
  const auto untrusted = [&](const std::string& why) {
    kind = FailureKind::Untrusted;
    runReport.failureDetail.Set(m_server + ": " + why);
    return false;
  };
  std::string list, signature;
  const std::string path = std::string("run_dest/") + kKeyListFile;
  if (!FetchSmallFile(path, list, kind) || !FetchSmallFile(path + kKeyListSignatureSuffix, signature, kind)) {
    // A server that answers that there is no key list offers no release the root vouches for.
    if (kind == FailureKind::Refused) return untrusted(path + " is missing: the release keys are not signed by the root");
    return false;
  }
  minisign::PublicKey root = LoadAdoptedRoot(m_trust->ConfiguredKey());
  minisign::Signature signed_;
  for (int hops = 0; minisign::ParseSignature(signature, signed_) && signed_.keyId != root.keyId; ++hops) {
    // Signed by another root: the one this installation follows must have handed on to it.
    const std::string handover = "run_dest/" + HandoverListName(root.keyId);
    std::string handoverList, handoverSignature;
    if (hops == kMostHandovers || !FetchSmallFile(handover, handoverList, kind) ||
        !FetchSmallFile(handover + kKeyListSignatureSuffix, handoverSignature, kind)) {
      if (hops < kMostHandovers && kind != FailureKind::Refused) return false;
      return untrusted("the key list is signed by key " + minisign::KeyIdText(signed_.keyId) + ", and root key " +
                       minisign::KeyIdText(root.keyId) + " handed on to no root that leads there");
    }
    minisign::PublicKey successor;
    const std::string why = SignedRelease::FollowHandover(handoverList, handoverSignature, root, successor);
    if (!why.empty()) return untrusted(handover + ": " + why);
    if (Tracing()) Trace("root key " + minisign::KeyIdText(root.keyId) + " handed on to " + minisign::KeyIdText(successor.keyId));
    root = successor;
  }
  const std::string why = m_trust->AcceptKeyList(list, signature, root, LoadKeyListCounter(),
                                                 static_cast<int64_t>(std::time(nullptr)));
  if (!why.empty()) return untrusted(why);
  // A list that names a successor hands the root on: the next lists are signed by it.
  KeyList parsed;
  ParseKeyList(list, parsed);
  m_followedRoot = parsed.successor ? *parsed.successor : root;
  return true;
}

bool CAutoUpdater::CheckReleaseStatement(FailureKind& kind) {
  if (m_trust->UsesKeyList() && !FetchKeyList(kind)) return false;
  std::string signature;
  if (!FetchSmallFile("run_dest/release.sig", signature, kind)) {
    // A server that answers that there is no signature offers an unsigned release.
    if (kind == FailureKind::Refused) {
      kind = FailureKind::Untrusted;
      runReport.failureDetail.Set(m_server + ": run_dest/release.sig is missing: the release is not signed");
    }
    return false;
  }
  AcceptedRelease accepted = LoadAcceptedRelease();
  // An installation of a launcher before channels kept the counter alone: the release it
  // accepted with it is the one installed.
  if (accepted.known && accepted.channel.empty()) accepted.release = FirstLineOf(kVersionRecord);
  const bool ownCounter = accepted.known && (accepted.channel.empty() || accepted.channel == m_trust->Channel());
  if (!ownCounter && !m_warnedNoCounter) {
    m_warnedNoCounter = true;
    const std::string text = std::string("this installation has no release counter of its own for channel \"") +
                             m_trust->Channel() + "\" (" + kAcceptedReleaseFile +
                             "): any release the publisher signed for it is accepted this once; an installer ships "
                             "the counter (wyn-publish --seed-manifest writes it)";
    runReport.warnings.Add(text);
    WriteLog("%s\n", text.c_str());
  }
  // The whole first line of ver: the statement names the release text whole.
  const std::string why =
      m_trust->CheckStatement(signature, m_serverRelease, accepted, static_cast<int64_t>(std::time(nullptr)));
  if (why.empty()) return true;
  kind = FailureKind::Untrusted;
  runReport.failureDetail.Set(m_server + ": " + why);
  return false;
}

void CAutoUpdater::RememberTrustedRelease() {
  if (!m_trust) return;
  StoreAcceptedRelease(m_trust->Accepted());
  if (!m_trust->UsesKeyList()) return;
  StoreKeyListCounter(m_trust->KeyListCounter());
  const minisign::PublicKey& configured = m_trust->ConfiguredKey();
  if (m_followedRoot.keyId != configured.keyId || m_followedRoot.key != configured.key ||
      FileExists(kAdoptedRootFile))
    StoreAdoptedRoot(configured, m_followedRoot);
}

// The patches the server offers for the files of the fetch list, read as the index unpacks:
// lines for other files are passed over, so neither the disk nor the memory holds more of it
// than the run can use.
void CAutoUpdater::FetchPatchIndex() {
  m_patchIndex.clear();
  std::set<std::pair<std::string, std::string>> wanted;
  for (const FileInfo& entry : m_fetchList) {
    const std::string base = InstalledDigest(entry);
    if (!base.empty()) wanted.insert({base, entry.digest});
  }
  const std::string cause = runReport.failureDetail.Get();
  FailureKind kind;
  if (FetchServerStaging(std::string("run_dest/") + kPatchIndex, fileBounds.patchIndex, kind)) {
    LocalFile index;
    index.name = std::string("run_dest/") + kPatchIndex;
    index.fd = ::open(kStagingFile, O_RDONLY | O_CLOEXEC);
    bool first = true, isIndex = false;
    std::string why;
    const bool read = index.fd >= 0 && ReadGzipLines(index, fileBounds.patchIndex.unpacked, kPatchLineMax,
                                                     [&](std::string_view line) {
                                                       if (first) {
                                                         first = false;
                                                         return isIndex = line == kPatchIndexFirstLine;
                                                       }
                                                       std::pair<std::string, std::string> digests;
                                                       PatchInfo info;
                                                       if (ParsePatchLine(line, digests, info) && wanted.count(digests))
                                                         m_patchIndex[digests] = info;
                                                       return true;
                                                     },
                                                     &why);
    if (index.fd >= 0) ::close(index.fd);
    if (!read || !isIndex) {
      m_patchIndex.clear();
      if (Tracing()) Trace("the server's patch index cannot be used: " + (why.empty() ? std::string("not an index") : why));
    }
  }
  std::remove(kStagingFile);
  // A server without patches (an older publisher, or none made) is no failure.
  runReport.failureDetail.Set(cause);
  if (Tracing()) Trace(std::to_string(m_patchIndex.size()) + " patches offered for this update");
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
    FailureKind kind;
    if (FetchServerFile("run_dest/ver", kServerVersion, fileBounds.version, kind)) {
      m_serverRelease = FirstLineOf(kServerVersion);
      if (!m_trust || CheckReleaseStatement(kind)) return true;
    }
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

  bool readWhole = true;
  for (int round = 1;; ++round) {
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
      RememberTrustedRelease();
      return 0;
    }
    SetStatusText(m_pNotifyWnd, "New version found. Obtaining patch info...");
    FailureKind kind = FailureKind::None;
    for (int attempt = 1;; ++attempt) {
      readWhole = true;
      m_fetchList.clear();
      m_fetchBytes = 0;
      if (FetchServerFile("run_dest/VerComp.dat", kServerManifest, fileBounds.manifest, kind, m_trust != nullptr) &&
          m_manifest.Compare(kServerManifest, m_fetchList, m_fetchBytes, &readWhole) == 1)
        break;
      // A manifest that is not the one signed may be one a mirror is being synced to: the
      // release is asked again (below) a few times before the check gives up.
      if (kind == FailureKind::Untrusted) break;
      if (kind == FailureKind::Local) runReport.outcome = RunOutcome::LocalFault;
      SleepMs(updateTimings.retryPauseMs);
      // The same message and code as ever; a local fault is not worth the other attempts.
      if (attempt == kManifestAttempts || kind == FailureKind::Local)
        Fatal("New version found. Unable to obtain patch info, please try again later!", 3);
    }
    if (kind != FailureKind::Untrusted) break;
    if (round == kReleaseRounds) return GiveUpConnecting(RunOutcome::Untrusted, runReport.failureDetail.Get());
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
    runReport.pendingDownloadBytes = BytesToDownload();
    return 1;
  }

  RemoveRetiredFiles();
  if (!FileExists(kVersionRecord) && readWhole) WriteVersionRecord();
  std::remove(kServerVersion);
  std::remove(kServerManifest);
  runReport.outcome = RunOutcome::Current;
  if (readWhole) RememberTrustedRelease();
  return 0;
}

// ver.rec takes the first line of the server's ver, and nothing else a server sent.
bool CAutoUpdater::WriteVersionRecord() const {
  return WriteFileAtomically(kVersionRecord, m_serverRelease + "\r\n");
}

}  // namespace wyn
