// Committing a publish: the staged release into place, then what names it, the release text last.
#include "tools/publish/PublishSteps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "manifest/CFileManifest.h"
#include "manifest/FileDigest.h"
#include "manifest/Md5.h"
#include "manifest/ReleaseText.h"
#include "platform/AtomicFile.h"
#include "platform/FileText.h"
#include "platform/MappedFile.h"
#include "tools/publish/BlockGzip.h"
#include "tools/publish/CoreBudget.h"
#include "tools/publish/History.h"
#include "tools/publish/ManifestGzip.h"
#include "tools/publish/Parallel.h"
#include "tools/publish/PublishPlan.h"
#include "tools/publish/ReleasePatches.h"
#include "tools/publish/ReleaseSigning.h"
#include "tools/publish/PublishSteps.h"
#include "swarm/ReleaseTorrent.h"
#include "trust/InstallationTrust.h"
#include "delta/PatchIndex.h"

namespace fs = std::filesystem;

namespace wyn::publish {

namespace {

// Removes the folders below runDest, from the one of name upwards, that are left empty.
void RemoveEmptyFolders(const fs::path& runDest, const std::string& name) {
  std::error_code ec;
  for (fs::path folder = (runDest / name).parent_path(); folder != runDest && folder.has_relative_path();
       folder = folder.parent_path()) {
    if (!fs::is_empty(folder, ec) || ec || !fs::remove(folder, ec)) break;
  }
}

// The torrent's hashes on lines of the tracker's whitelist, once (a tracker reads it again on SIGHUP).
bool AddToWhitelist(const std::string& path, const std::string& torrent) {
  std::string text = ReadFileText(path);
  const std::string before = text;
  for (const std::string& hash : TorrentAnnounceHashes(torrent)) {
    if (("\n" + text).find("\n" + hash + "\n") != std::string::npos) continue;
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += hash + "\n";
  }
  return text == before || WriteFileAtomically(path, text);
}

}  // namespace

void CommitRelease(const PublishWork& plan, const StagedRelease& staged, const PublishOptions& options,
                   PublishHistory& history, PublishReport& report) {
  std::error_code ec;
  const fs::path& runDest = plan.runDest;
  const std::vector<SourceFile>& files = plan.files;
  const std::vector<std::string>& retired = plan.retired;
  const SigningPlan& signing = plan.signing;
  const bool wasSigned = plan.wasSigned;
  const fs::path& staging = staged.folder;
  const std::vector<size_t>& work = staged.work;
  const PatchPlan& patches = staged.patches;
  const std::string& manifest = staged.manifest;
  const std::string& served = staged.served;
  // Everything is written: into place, then the retired files go, then manifest and version.
  // With the release's statement, the manifest's sizes (release.sizes.sig): signed installations
  // hold the manifest, its patch and the patch index to them.
  std::string signature, sizesSignature;
  if (options.signingKey) {
    report.statement = signing.statement;
    signature = minisign::FormatSignature(
        minisign::Sign(*options.signingKey, served, FormatStatement(report.statement)),
        "signature from wyn-publish of release " + options.release);
    const SizesStatement sizes{report.statement.counter, static_cast<int64_t>(served.size()),
                               static_cast<int64_t>(manifest.size()), report.statement.release};
    sizesSignature = minisign::FormatSignature(minisign::Sign(*options.signingKey, served, FormatSizes(sizes)),
                                               "sizes of release " + options.release + " from wyn-publish");
  }
  std::vector<std::string> moving;
  for (size_t k : work) moving.push_back(files[k].name);
  moving.insert(moving.end(), patches.made.begin(), patches.made.end());
  for (const std::string& name : moving) {
    const fs::path target = runDest / name;
    std::error_code moveError;
    fs::create_directories(target.parent_path(), moveError);
    fs::rename(staging / name, target, moveError);
    if (moveError) report.errors.push_back("cannot move into " + target.string() + ": " + moveError.message());
  }
  fs::remove_all(staging, ec);
  if (!report.ok()) return;
  for (const std::string& name : retired) {
    fs::remove(runDest / name, ec);
    RemoveEmptyFolders(runDest, name);
  }
  // Patches this release no longer offers go; the index lists the others (none: no index).
  const fs::path patchFolder = runDest / fs::path(PatchPath("x", "y")).parent_path();
  for (const auto& entry : fs::directory_iterator(patchFolder, ec)) {
    const std::string relative = entry.path().lexically_relative(runDest).generic_string();
    bool offered = false;
    for (const auto& [digests, info] : patches.index) offered = offered || PatchPath(digests.first, digests.second) == relative;
    if (!offered) fs::remove(entry.path(), ec);
  }
  fs::remove_all(runDest / fs::path(kOldPatchFolder).parent_path(), ec);
  if (patches.index.empty()) {
    fs::remove(runDest / kPatchIndex, ec);
    fs::remove_all(runDest / kPatchFolder, ec);
  } else if (!WriteFileAtomically((runDest / kPatchIndex).string(), GzipBytes(FormatPatchIndex(patches.index)))) {
    report.errors.push_back("cannot write " + (runDest / kPatchIndex).string() + ": " + std::strerror(errno));
    return;
  }
  // The root's key list (and the list that hands a root on, kept for the installations that
  // missed it), the manifest, its signature, then the release text: a launcher that reads the
  // new text finds the rest in place.
  const std::string listPath = (runDest / kKeyListFile).string();
  for (const std::string& path : {signing.handoverName.empty() ? std::string() : (runDest / signing.handoverName).string(), listPath}) {
    if (path.empty() || signing.keyListText.empty()) continue;
    if (!WriteFileAtomically(path, signing.keyListText) ||
        !WriteFileAtomically(path + kKeyListSignatureSuffix, signing.keyListSignature)) {
      report.errors.push_back("cannot write " + path + ": " + std::strerror(errno));
      return;
    }
  }
  // The torrent players share the release by, of the files as served (every HTTP(S) mirror is
  // its web seed), and what signs it for this release: in place before the release text too.
  std::vector<std::string> names;
  for (const SourceFile& file : files)
    if (options.torrent) names.push_back(file.name);
  std::string why;
  const std::string torrent = MakeReleaseTorrent(runDest.parent_path().string(), names, options.trackers, why);
  if (torrent.empty() && !names.empty()) {
    report.errors.push_back(why);
    return;
  }
  const std::string torrentPath = (runDest / kReleaseTorrent).string();
  if (torrent.empty()) {
    fs::remove(torrentPath, ec);
  } else if (!WriteFileAtomically(torrentPath, torrent)) {
    report.errors.push_back("cannot write " + torrentPath + ": " + std::strerror(errno));
    return;
  }
  if (!options.trackerWhitelist.empty() && !torrent.empty() && !AddToWhitelist(options.trackerWhitelist, torrent)) {
    report.errors.push_back("cannot add the torrent to " + options.trackerWhitelist + ": " + std::strerror(errno));
    return;
  }
  if (options.signingKey && !torrent.empty()) {
    const TorrentStatement statement{signing.statement.counter, signing.statement.release};
    const std::string torrentSignature = minisign::FormatSignature(
        minisign::Sign(*options.signingKey, torrent, FormatTorrentStatement(statement)),
        "torrent of release " + options.release + " from wyn-publish");
    if (!WriteFileAtomically(torrentPath + ".sig", torrentSignature)) {
      report.errors.push_back("cannot write " + torrentPath + ".sig: " + std::strerror(errno));
      return;
    }
  } else {
    fs::remove(runDest / kTorrentSignature, ec);
  }
  if (!options.signingKey) {
    fs::remove(runDest / kSizesSignature, ec);
    if (wasSigned) fs::remove(runDest / kReleaseSignature, ec);
  }
  if (!WriteFileAtomically((runDest / kServerManifest).string(), served))
    report.errors.push_back("cannot write " + (runDest / kServerManifest).string() + ": " + std::strerror(errno));
  else if (options.signingKey && !WriteFileAtomically((runDest / kSizesSignature).string(), sizesSignature))
    report.errors.push_back("cannot write " + (runDest / kSizesSignature).string() + ": " + std::strerror(errno));
  else if (options.signingKey && !WriteFileAtomically((runDest / kReleaseSignature).string(), signature))
    report.errors.push_back("cannot write " + (runDest / kReleaseSignature).string() + ": " + std::strerror(errno));
  else if (!WriteFileAtomically((runDest / "ver").string(), GzipBytes(VersionFileText(options.release))))
    report.errors.push_back("cannot write " + (runDest / "ver").string() + ": " + std::strerror(errno));
  if (report.ok() && !options.seedManifest.empty() &&
      (!EnsureDirectory(fs::path(options.seedManifest).parent_path()) || !WriteFileAtomically(options.seedManifest, manifest)))
    report.errors.push_back("cannot write " + options.seedManifest + ": " + std::strerror(errno));
  std::string counterError;
  if (report.ok() && options.signingKey) {
    // The counter never goes back, whatever becomes of release.sig; an installer that ships
    // the seed manifest ships the counter beside it.
    if (!history.StoreServedCounter(signing.statement.counter, counterError)) report.warnings.push_back(counterError);
    const std::string seedCounter = SeedCounterPath(options.seedManifest);
    AcceptedReleases accepted;
    accepted.Accept({true, signing.statement.counter, signing.statement.channel, signing.statement.release});
    accepted.sizesSigned = true;  // this release's are (release.sizes.sig)
    if (!options.seedManifest.empty() &&
        (!EnsureDirectory(fs::path(seedCounter).parent_path()) ||
         !WriteFileAtomically(seedCounter, FormatAcceptedReleases(accepted))))
      report.errors.push_back("cannot write " + seedCounter + ": " + std::strerror(errno));
  }
  std::string historyError;
  if (report.ok() && options.keepPatches > 0) {
    if (!history.AddRelease(manifest, served, options.keepPatches + 1, historyError))
      report.warnings.push_back(historyError + ": the next release gets no patches from this one");
    else if (!historyError.empty())
      report.warnings.push_back(historyError + ": the next release offers no patch of its manifest from this one");
  }
  if (report.ok() && options.keepPatches == 0) history.Forget();  // no patches: no earlier contents kept
}

}  // namespace wyn::publish
