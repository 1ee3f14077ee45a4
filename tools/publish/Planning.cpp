// Planning a publish: the checks that refuse it, and what changed since the release served now.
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
#include "trust/InstallationTrust.h"
#include "delta/PatchIndex.h"

namespace fs = std::filesystem;

namespace wyn::publish {

namespace {

// The release text the server offers now (the first line of its ver), empty when none.
std::string PreviousRelease(const fs::path& runDest) { return FirstLineOf(GunzipWhole(runDest / "ver")); }

// The previous publish's manifest, by name (read in memory: a dry run writes nothing).
std::map<std::string, std::string> PreviousDigests(const fs::path& runDest) {
  return ParseManifestText(GunzipWhole(runDest / kServerManifest));
}

}  // namespace

std::optional<PublishWork> PlanPublish(const PublishOptions& options, PublishReport& report) {
  if (options.release.empty() || options.release.find_first_of("\r\n") != std::string::npos) {
    report.errors.push_back("the release text must be one line, not empty");
    return std::nullopt;
  }
  std::error_code ec;
  const fs::path source = fs::weakly_canonical(options.sourceDir, ec);
  const fs::path dest = fs::weakly_canonical(options.destDir, ec);
  if (IsInside(source, dest) || IsInside(dest, source)) {
    report.errors.push_back(IsInside(source, dest) ? "DEST lies inside SOURCE: it would publish its own output next time"
                                                  : "SOURCE lies inside DEST");
    return std::nullopt;
  }
  // DEST is the server's folder; run_dest/ is written in it.
  if (dest.filename() == "run_dest" || fs::exists(dest / kServerManifest)) {
    report.errors.push_back("DEST " + options.destDir +
                            " is a run_dest folder itself (it would write run_dest/run_dest): give the folder that holds it");
    return std::nullopt;
  }
  const std::atomic<bool>& cancel = Cancelled(options);
  SourceScan scan = ScanSourceTree(options.sourceDir, options.followLinks);
  report.errors = scan.errors;
  report.warnings = scan.warnings;
  report.details = scan.details;
  if (!report.ok()) return std::nullopt;

  const fs::path runDest = dest / "run_dest";
  const std::map<std::string, std::string> previous = PreviousDigests(runDest);
  const std::vector<SourceFile>& files = scan.files;
  report.files = files.size();
  for (const SourceFile& f : files) report.sourceBytes += f.size;
  std::map<std::string, bool> current;
  for (const SourceFile& f : files) current[f.name] = true;
  std::vector<std::string> retired;
  for (const auto& [name, digest] : previous) {
    if (!current.count(name) && CheckPublishableName(name).empty()) retired.push_back(name);
  }

  // What changes: a file listed before whose compressed copy is there and whose digest is
  // unchanged is kept; the others are compressed.
  const unsigned jobs = options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
  std::vector<Outcome> outcomes(files.size());
  RunOnAllCores(
      files.size(), jobs, cancel,
      [&](size_t k) {
        const auto old = previous.find(files[k].name);
        if (old == previous.end()) return;
        outcomes[k].kind = Outcome::Change;
        char digest[kDigestTextSize];
        if (!GetFileDigest(files[k].path, digest)) {
          outcomes[k].error = "cannot read " + files[k].path + ": " + std::strerror(errno);
          return;
        }
        outcomes[k].known = digest;
        if (old->second == digest) {
          outcomes[k].sameContent = true;
          if (fs::exists(runDest / files[k].name)) {
            outcomes[k].kind = Outcome::Keep;
            outcomes[k].digest = digest;
          }
        }
      },
      [](size_t) {});
  for (size_t k = 0; k < files.size(); ++k) {
    if (!outcomes[k].error.empty()) report.errors.push_back(outcomes[k].error);
    if (outcomes[k].kind == Outcome::Keep) ++report.reused;
    if (outcomes[k].kind != Outcome::Keep) report.changes.push_back((outcomes[k].kind == Outcome::Add ? "add " : "change ") + files[k].name);
  }
  for (const std::string& name : retired) report.changes.push_back("remove " + name);
  std::sort(report.changes.begin(), report.changes.end(),
            [](const std::string& a, const std::string& b) { return a.substr(a.find(' ')) < b.substr(b.find(' ')); });
  report.removed = retired.size();
  report.compressed = files.size() - report.reused;
  if (!report.ok()) return std::nullopt;

  // Clients compare only the release text: changed content under the text they have would
  // never reach them.
  const std::string servedRelease = PreviousRelease(runDest);
  const bool contentChanged = !retired.empty() || std::any_of(outcomes.begin(), outcomes.end(), [](const Outcome& o) {
                                return !o.sameContent && o.kind != Outcome::Keep;
                              });
  if (!options.force && !previous.empty() && servedRelease == options.release && contentChanged) {
    report.errors.push_back("release \"" + options.release + "\" is already published with other content; players "
                            "who have it would never fetch the change: give this release a new text (--force to do "
                            "it anyway)");
  }
  // A signed server stays signed: launchers that trust the key would refuse an unsigned
  // release (with --force it goes out unsigned, and the old signature with it).
  const bool wasSigned = fs::exists(runDest / kReleaseSignature);
  SigningPlan signing;
  if (options.signingKey) {
    SigningRequest request;
    request.key = &*options.signingKey;
    request.release = options.release;
    request.channel = options.channel;
    request.counter = options.counter;
    request.expiresDays = options.expiresDays;
    request.keyList = options.keyList;
    request.now = options.now;
    const std::string why = PlanSigning(request, dest, servedRelease, signing);
    if (!why.empty()) report.errors.push_back(why);
    // Signed installations read an index of so many patches a file at most (the bound they
    // hold it to is derived from the signed manifest's size).
    if (options.keepPatches > static_cast<size_t>(kMostPatchesPerFile))
      report.warnings.push_back("--keep-patches " + std::to_string(options.keepPatches) + ": signed installations read " +
                                std::to_string(kMostPatchesPerFile) +
                                " patches a file at most; where the index offers more, they fetch whole files");
    minisign::Signature previousSignature;
    ReleaseStatement previousStatement;
    if (minisign::ParseSignature(ReadFileText(runDest / kReleaseSignature), previousSignature) &&
        ParseStatement(previousSignature.trustedComment, previousStatement) && previousStatement.channel != options.channel)
      report.warnings.push_back("DEST served channel \"" + previousStatement.channel + "\"; this release is of channel \"" +
                                options.channel + "\": installations that follow \"" + previousStatement.channel +
                                "\" refuse it");
  }
  if (wasSigned && !options.signingKey && !options.force) {
    report.errors.push_back("the release served now is signed (run_dest/release.sig): sign this one too (--sign KEY), "
                            "or --force to publish it unsigned");
  }
  // A slip of the keyboard must not empty a live server.
  if (!options.force && files.empty()) {
    report.errors.push_back("SOURCE holds no files: publishing it would leave the server with none (--force to do it anyway)");
  } else if (!options.force && !previous.empty() && retired.size() * 2 > previous.size()) {
    report.errors.push_back("this would remove " + std::to_string(retired.size()) + " of the " +
                            std::to_string(previous.size()) + " published files (--force to do it anyway)");
  }
  if (!report.ok() || options.dryRun) return std::nullopt;
  if (cancel) {
    report.cancelled = true;
    return std::nullopt;
  }

  return PublishWork{dest, runDest, std::move(scan.files), std::move(outcomes), std::move(retired), wasSigned,
                     std::move(signing), jobs};
}

}  // namespace wyn::publish
