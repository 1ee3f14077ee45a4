// The check's server files (ver, the signatures, the manifest, the key list): each fetched into
// the staging file and held to its bound, on the wire and unpacked; the manifest unpacked into
// the installation, the small ones into memory.
#include <cstdio>
#include <string>

#include "update/CAutoUpdater.h"
#include "update/ServerFiles.h"
#include "trust/SignedRelease.h"

namespace wyn {

// The server file into the staging file _TempData as it is served, held to its bound on the
// wire.
Result<> CAutoUpdater::FetchServerStaging(const std::string& remotePath, const FileBound& bound) {
  if (Tracing()) Trace("asking " + m_server + " for " + remotePath);
  LocalFile staging;
  staging.name = kStagingFile;
  staging.maxBytes = bound.wire;
  if (FetchFileFrom(remotePath, staging, 0) == FetchDone) return Done();
  if (Tracing()) Trace("failed: " + LastError());
  return Failure{LastFailureKind(), LastError()};
}

// One attempt at a server file: the old copy is removed first, so a stale one is never read,
// and a file that does not decompress whole, or unpacks to more than its bound, counts as not
// fetched (a local failure when the installation could not be written).
Result<> CAutoUpdater::FetchServerFile(const std::string& remotePath, const std::string& localPath,
                                       const FileBound& bound, bool signedManifest) {
  std::remove(localPath.c_str());
  Result<> fetched = FetchServerStaging(remotePath, bound);
  if (!fetched) return fetched;
  return UnpackServerStaging(remotePath, localPath, bound, signedManifest);
}

// The server file fetched into the staging file, checked (a manifest against its signature)
// and unpacked into localPath.
Result<> CAutoUpdater::UnpackServerStaging(const std::string& remotePath, const std::string& localPath,
                                           const FileBound& bound, bool signedManifest) {
  FailureKind kind;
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
    return Done();
  } else {
    // A file that does not unpack whole is the server's; one that cannot be written is ours.
    kind = writable ? FailureKind::Transfer : FailureKind::Local;
    if (writable) why = m_server + ": " + why;
  }
  if (Tracing()) Trace("failed: " + why);
  return Failure{kind, why};
}

FileBound CAutoUpdater::ManifestBound() const {
  if (!m_trust || !m_trust->SizesSigned()) return fileBounds.manifest;
  const SizesStatement& sizes = m_trust->Sizes();
  return {std::min(sizes.manifest, fileBounds.manifest.wire), std::min(sizes.unpacked, fileBounds.manifest.unpacked)};
}

FileBound CAutoUpdater::PatchIndexBound() const {
  if (!m_trust || !m_trust->SizesSigned()) return fileBounds.patchIndex;
  return PatchIndexBoundFor(ManifestBound().unpacked, fileBounds.patchIndex);
}

// A small server file (ver, a signature, a key list), fetched into the staging file as it is
// served and unpacked whole into memory; both held to its bound.
Result<std::string> CAutoUpdater::FetchServerText(const std::string& remotePath, const FileBound& bound) {
  Result<> fetched = FetchServerStaging(remotePath, bound);
  if (!fetched) return fetched.failure();
  std::string text;
  std::string why;
  UnpackRules rules;
  rules.failure = &why;
  rules.maxBytes = bound.unpacked;
  rules.shownAs = remotePath.c_str();
  if (GunzipToText(kStagingFile, text, rules)) return text;
  // What the server sent does not unpack whole.
  why = m_server + ": " + why;
  if (Tracing()) Trace("failed: " + why);
  return Failure{FailureKind::Transfer, why};
}

Result<std::string> CAutoUpdater::FetchSmallFile(const std::string& remotePath) {
  return FetchServerText(remotePath, fileBounds.signature);
}

}  // namespace wyn
