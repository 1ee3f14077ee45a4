// The signed release, checked in the update run: the key list and its root's handovers, the
// release statement, the signed manifest, and what the installation keeps of the release it accepted.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "manifest/ReleaseText.h"
#include "manifest/UpdateLog.h"
#include "platform/AtomicFile.h"
#include "platform/FileText.h"
#include "trust/InstallationTrust.h"
#include "trust/KeyList.h"
#include "trust/SignedRelease.h"
#include "update/CAutoUpdater.h"

namespace wyn {

std::string CAutoUpdater::CheckStagedManifest() const {
  const int fd = ::open(kStagingFile, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string("cannot read ") + kStagingFile + ": " + std::strerror(errno);
  const std::string why = m_trust->CheckManifest(fd);
  ::close(fd);
  return why;
}

// With a root key: the key list the server offers, signed by the root this installation
// follows (after the root's handovers to its successors, when it missed them).
Result<> CAutoUpdater::FetchKeyList() {
  constexpr int kMostHandovers = 8;
  const auto untrusted = [&](const std::string& why) { return Failure{FailureKind::Untrusted, m_server + ": " + why}; };
  const std::string path = std::string("run_dest/") + kKeyListFile;
  // A server that answers that there is no key list offers no release the root vouches for.
  const auto missing = [&](const Failure& failure) {
    return failure.kind == FailureKind::Refused
               ? untrusted(path + " is missing: the release keys are not signed by the root")
               : failure;
  };
  Result<std::string> list = FetchSmallFile(path);
  if (!list) return missing(list.failure());
  Result<std::string> signature = FetchSmallFile(path + kKeyListSignatureSuffix);
  if (!signature) return missing(signature.failure());
  minisign::PublicKey root = LoadAdoptedRoot(m_trust->ConfiguredKey());
  minisign::Signature signed_;
  for (int hops = 0; minisign::ParseSignature(signature.value(), signed_) && signed_.keyId != root.keyId; ++hops) {
    // Signed by another root: the one this installation follows must have handed on to it.
    const std::string handover = "run_dest/" + HandoverListName(root.keyId);
    const Failure lost = untrusted("the key list is signed by key " + minisign::KeyIdText(signed_.keyId) +
                                   ", and root key " + minisign::KeyIdText(root.keyId) +
                                   " handed on to no root that leads there");
    if (hops == kMostHandovers) return lost;
    Result<std::string> handoverList = FetchSmallFile(handover);
    if (!handoverList) return handoverList.failure().kind == FailureKind::Refused ? lost : handoverList.failure();
    Result<std::string> handoverSignature = FetchSmallFile(handover + kKeyListSignatureSuffix);
    if (!handoverSignature)
      return handoverSignature.failure().kind == FailureKind::Refused ? lost : handoverSignature.failure();
    minisign::PublicKey successor;
    const std::string why =
        SignedRelease::FollowHandover(handoverList.value(), handoverSignature.value(), root, successor);
    if (!why.empty()) return untrusted(handover + ": " + why);
    if (Tracing()) Trace("root key " + minisign::KeyIdText(root.keyId) + " handed on to " + minisign::KeyIdText(successor.keyId));
    root = successor;
  }
  const std::string why = m_trust->AcceptKeyList(list.value(), signature.value(), root, LoadKeyListCounter(),
                                                 static_cast<int64_t>(std::time(nullptr)));
  if (!why.empty()) return untrusted(why);
  // A list that names a successor hands the root on: the next lists are signed by it.
  KeyList parsed;
  ParseKeyList(list.value(), parsed);
  m_followedRoot = parsed.successor ? *parsed.successor : root;
  return Done();
}

Result<> CAutoUpdater::CheckReleaseStatement() {
  if (m_trust->UsesKeyList()) {
    Result<> listed = FetchKeyList();
    if (!listed) return listed;
  }
  Result<std::string> signature = FetchSmallFile("run_dest/release.sig");
  if (!signature) {
    // A server that answers that there is no signature offers an unsigned release.
    if (signature.failure().kind == FailureKind::Refused)
      return Failure{FailureKind::Untrusted, m_server + ": run_dest/release.sig is missing: the release is not signed"};
    return signature.failure();
  }
  const AcceptedReleases installation = LoadAcceptedReleases();
  AcceptedRelease accepted = installation.For(m_trust->Channel());
  // An installation of a launcher before channels kept the counter alone: the release it
  // accepted with it is the one installed.
  if (accepted.known && accepted.channel.empty()) accepted.release = FirstLineOf(ReadFileText(kVersionRecord));
  if (!accepted.known && !m_warnedNoCounter) {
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
      m_trust->CheckStatement(signature.value(), m_serverRelease, accepted, static_cast<int64_t>(std::time(nullptr)));
  if (!why.empty()) return Failure{FailureKind::Untrusted, m_server + ": " + why};
  return CheckSignedSizes(installation.sizesSigned);
}

// The manifest's sizes as the publisher signed them, which bound the manifest and the patch
// index from now on. A server without them for this release (a publisher before them, a
// statement signed by hand) keeps the shipped bounds, unless this installation has seen its
// publisher sign them: then the release is refused, or a mirror could take them away to fill a
// player's disk again. A transfer that fails is a failure of the server's, as for any file.
Result<> CAutoUpdater::CheckSignedSizes(bool required) {
  const std::string path = std::string("run_dest/") + kSizesSignature;
  Result<std::string> text = FetchSmallFile(path);
  if (text) {
    const std::string why = m_trust->CheckSizes(text.value());
    if (!why.empty() && Tracing()) Trace("the manifest's size is not signed for this release: " + why);
    if (required && !why.empty()) return Failure{FailureKind::Untrusted, m_server + ": " + why};
    return Done();
  }
  if (text.failure().kind != FailureKind::Refused) return text.failure();
  if (!required) return Done();
  return Failure{FailureKind::Untrusted,
                 m_server + ": " + path + " is missing: this installation's publisher signs the manifest's size"};
}

void CAutoUpdater::RememberTrustedRelease() {
  if (!m_trust) return;
  // Each channel keeps its own counter: following another channel for a while and coming back
  // takes nothing older than what this one accepted.
  AcceptedReleases accepted = LoadAcceptedReleases();
  accepted.Accept(m_trust->Accepted());
  // A publisher that signs the manifest's size is held to it from now on.
  accepted.sizesSigned = accepted.sizesSigned || m_trust->SizesSigned();
  StoreAcceptedReleases(accepted);
  if (!m_trust->UsesKeyList()) return;
  StoreKeyListCounter(m_trust->KeyListCounter());
  const minisign::PublicKey& configured = m_trust->ConfiguredKey();
  if (m_followedRoot.keyId != configured.keyId || m_followedRoot.key != configured.key ||
      FileExists(kAdoptedRootFile))
    StoreAdoptedRoot(configured, m_followedRoot);
}

}  // namespace wyn
