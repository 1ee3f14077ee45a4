// The server's manifest made by a patch from the one this installation was last served: a
// small release's manifest otherwise costs more than its files.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "delta/ApplyPatch.h"
#include "manifest/FileDigest.h"
#include "manifest/UpdateLog.h"
#include "platform/AtomicFile.h"
#include "platform/OwnDirectory.h"
#include "platform/StateFile.h"
#include "update/CAutoUpdater.h"

namespace wyn {

namespace {

// A patch of the manifest is looked for by the content it starts from; the index lists one
// for each release kept, so more than a few from one content is no index a publisher wrote.
constexpr size_t kMostManifestPatches = 4;

}  // namespace

bool CAutoUpdater::FetchManifestByPatch() {
  char installed[kDigestTextSize];
  if (!m_patchesEnabled) return false;
  const int copy = OpenStateFile(kInstalledManifestCopy);
  const bool known = copy >= 0 && GetDescriptorDigest(copy, installed);
  if (copy >= 0) ::close(copy);
  if (!known) return false;
  std::vector<std::string> offered;  // the digests of the manifests its patches make
  if (!ReadPatchIndex([&](const std::pair<std::string, std::string>& digests, const PatchInfo&) {
        if (digests.first == installed && offered.size() < kMostManifestPatches) offered.push_back(digests.second);
      }))
    return false;
  const std::string remoteManifest = std::string("run_dest/") + kServerManifest;
  for (const std::string& digest : offered) {
    const std::string remotePatch = "run_dest/" + PatchPath(installed, digest);
    LocalFile patch;
    patch.name = kManifestPatchFile;
    // The index is not signed: the patch is held to the manifest's own bound (its signed size,
    // when the publisher signs it), whatever the index claims.
    patch.maxBytes = ManifestBound().wire;
    if (Tracing()) Trace("asking " + m_server + " for " + remotePatch);
    std::string why;
    if (FetchFileFrom(remotePatch, patch, 0) != FetchDone) {
      why = LastError();
    } else if ((patch.fd = OpenStateFile(kManifestPatchFile)) < 0) {
      why = std::string("cannot read ") + kManifestPatchFile;
    } else {
      PatchTarget target;
      target.base = kInstalledManifestCopy;
      target.result = kStagingFile;
      target.maxBytes = ManifestBound().wire;
      target.digest = digest;
      target.shownAs = remoteManifest;
      const bool made = PatchInto(target, patch, nullptr, why);
      const int64_t patchBytes = LocalFileSize(patch);
      ::close(patch.fd);
      if (made) {
        const Result<> unpacked = UnpackServerStaging(remoteManifest, kServerManifest, ManifestBound(), m_trust != nullptr);
        if (unpacked) {
          std::remove(kManifestPatchFile);
          WriteLog("Patched <%s> (%lld bytes)\n", kServerManifest, static_cast<long long>(patchBytes));
          if (Tracing()) Trace("the manifest made by a patch of " + std::to_string(patchBytes) + " bytes");
          return true;
        }
        why = unpacked.failure().cause;
      }
    }
    // Nothing lost: the whole manifest is fetched as ever, and this is no failure of the server's.
    std::remove(kManifestPatchFile);
    if (Tracing()) Trace("the manifest's patch cannot be used (" + why + "): fetching it whole");
  }
  return false;
}

void CAutoUpdater::KeepFetchedManifest() {
  if (!EnsureRealDirectory(kOwnDirectory) || !CopyFileAtomically(kStagingFile, kFetchedManifestCopy))
    std::remove(kFetchedManifestCopy);
}

// A run killed after ver.rec took its release and before the manifest it was served was kept
// left the fetched copy beside the older one. It is the installed release's when it lists
// nothing the record does not hold: then it is kept as a finished run would have; else it goes.
void CAutoUpdater::FinishKeepingManifest() {
  const int fd = OpenStateFile(kFetchedManifestCopy);
  if (fd < 0) return;
  LocalFile fetched;
  fetched.fd = fd;
  fetched.name = kFetchedManifestCopy;
  UnpackRules rules;
  rules.maxBytes = fileBounds.manifest.unpacked;
  CFileManifest::EntryList missing;
  int64_t bytes = 0;
  bool whole = false;
  const bool installed = DecompressFile(fetched, kServerManifest, rules) == 1 &&
                         m_manifest.Compare(kServerManifest, missing, bytes, &whole) == 1 && whole && missing.empty();
  ::close(fd);
  std::remove(kServerManifest);
  if (installed) {
    KeepInstalledManifest();
  } else {
    std::remove(kFetchedManifestCopy);
  }
}

void CAutoUpdater::KeepInstalledManifest() {
  if (std::rename(kFetchedManifestCopy, kInstalledManifestCopy) != 0 && errno != ENOENT && Tracing())
    Trace("the manifest as served is not kept: the next one is fetched whole");
}

}  // namespace wyn
