#include "tools/publish/Publisher.h"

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
#include "trust/InstallationTrust.h"
#include "delta/PatchIndex.h"

namespace fs = std::filesystem;

namespace wyn::publish {

namespace {

constexpr int kLevel = 6;
constexpr const char* kWorkDirLine = "run_dest";

// Closes a compressed file written so far with ok; its digest when all went well.
bool FinishGzip(FILE* out, const std::string& target, bool ok, std::string& error, Md5& md5, std::string& digest) {
  if (ok && (std::fflush(out) != 0 || std::ferror(out) != 0)) {
    error = "cannot write " + target + ": " + std::strerror(errno);
    ok = false;
  }
  if (std::fclose(out) != 0 && ok) {
    error = "cannot write " + target + ": " + std::strerror(errno);
    ok = false;
  }
  if (!ok) return false;
  digest = md5.HexText();
  return true;
}

// Compresses source into target while computing the MD5 of the source bytes, on the cores of
// budget; gives up (false, no error) as soon as stop is raised.
bool GzipFileWithDigest(const std::string& source, const std::string& target, std::string& digest,
                        std::string& error, const std::atomic<bool>& stop, CoreBudget& budget) {
  const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot read " + source + ": " + std::strerror(errno);
    return false;
  }
  FILE* out = CreateFreshFile(target);
  if (out == nullptr) {
    error = "cannot write " + target + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  Md5 md5;
  // A large file: in blocks on every core (one file alone would keep one core busy).
  struct stat st {};
  const unsigned cores = std::thread::hardware_concurrency();
  if (cores > 1 && ::fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) >= kBlockGzipFrom) {
    MappedFile mapped;
    bool ok = mapped.Map(fd, true);
    ::close(fd);
    if (!ok) error = "cannot read " + source + ": " + std::strerror(errno);
    std::string why;
    if (ok && !GzipInBlocks(mapped.data(), mapped.size(), kLevel, cores, out, md5, why, stop, &budget)) {
      if (!why.empty()) error = "cannot write " + target + ": " + why;
      ok = false;
    }
    return FinishGzip(out, target, ok, error, md5, digest);
  }
  const CoreBudget::Held core(&budget);
  z_stream stream{};
  deflateInit2(&stream, kLevel, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  constexpr size_t kChunk = 256 * 1024;
  auto in = std::make_unique<unsigned char[]>(kChunk);
  auto buffer = std::make_unique<unsigned char[]>(kChunk);
  bool ok = true;
  int flush = Z_NO_FLUSH;
  while (ok && flush != Z_FINISH) {
    if (stop) {
      ok = false;
      break;
    }
    const ssize_t n = ::read(fd, in.get(), kChunk);
    if (n < 0) {
      error = "cannot read " + source + ": " + std::strerror(errno);
      ok = false;
      break;
    }
    md5.Update(in.get(), static_cast<size_t>(n));
    flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
    stream.next_in = in.get();
    stream.avail_in = static_cast<uInt>(n);
    do {
      stream.next_out = buffer.get();
      stream.avail_out = kChunk;
      deflate(&stream, flush);
      const size_t produced = kChunk - stream.avail_out;
      if (std::fwrite(buffer.get(), 1, produced, out) != produced) {
        error = "cannot write " + target + ": " + std::strerror(errno);
        ok = false;
        break;
      }
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  ::close(fd);
  return FinishGzip(out, target, ok, error, md5, digest);
}

// The whole of a gzip file (or of a plain one), read in memory; empty when it cannot be read.
std::string GunzipWhole(const fs::path& path) {
  gzFile in = gzopen(path.c_str(), "rb");
  if (in == nullptr) return {};
  std::string text;
  char buffer[65536];
  for (int n; (n = gzread(in, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  gzclose(in);
  return text;
}

bool EnsureDirectory(const fs::path& folder) {
  std::error_code ec;
  if (folder.empty()) return true;
  fs::create_directories(folder, ec);
  return fs::is_directory(folder, ec);
}

// The release text the server offers now (the first line of its ver), empty when none.
std::string PreviousRelease(const fs::path& runDest) { return FirstLineOf(GunzipWhole(runDest / "ver")); }

// Removes the folders below runDest, from the one of name upwards, that are left empty.
void RemoveEmptyFolders(const fs::path& runDest, const std::string& name) {
  std::error_code ec;
  for (fs::path folder = (runDest / name).parent_path(); folder != runDest && folder.has_relative_path();
       folder = folder.parent_path()) {
    if (!fs::is_empty(folder, ec) || ec || !fs::remove(folder, ec)) break;
  }
}

// The previous publish's manifest, by name (read in memory: a dry run writes nothing).
std::map<std::string, std::string> PreviousDigests(const fs::path& runDest) {
  return ParseManifestText(GunzipWhole(runDest / kServerManifest));
}

struct Outcome {
  enum Kind { Add, Change, Keep } kind = Add;
  std::string digest;
  std::string known;  // the digest of a file listed before, read to compare (its patches start from it)
  std::string error;
  bool sameContent = false;  // listed before with this digest (its compressed copy may be lost)
};

// True when inner is outer or lies inside it.
bool Within(const fs::path& outer, const fs::path& inner) {
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *o != *i) return false;
  }
  return true;
}

// Patches of the manifest as served, from the manifests the kept releases served (at most
// keepPatches of them), to served: made into staging, offered like the files' patches when
// clearly smaller than the manifest. The report says what a player one release behind fetches
// for it. False (error set) when a patch could not be written.
bool PatchManifest(const std::string& served, std::vector<fs::path> earlier, const PublishOptions& options,
                   const fs::path& staging, PatchPlan& patches, PublishReport& report, std::string& error) {
  if (earlier.size() > options.keepPatches) earlier.resize(options.keepPatches);
  report.manifestBytes = served.size();
  const std::string to = Md5::HexOf(served);
  // Beside the files' patches, under a name no client file and no patch can take.
  const fs::path copy = staging / kPatchFolder / "VerComp.dat.new";
  std::error_code ec;
  fs::create_directories(copy.parent_path(), ec);
  if (!earlier.empty() && !WriteFileAtomically(copy.string(), served)) {
    error = "cannot write " + copy.string() + ": " + std::strerror(errno);
    return false;
  }
  const std::atomic<bool> notStopped{false};
  for (size_t i = 0; i < earlier.size(); ++i) {
    const std::string from = Md5::HexOf(ReadFileText(earlier[i]));
    if (from == to || patches.index.count({from, to})) continue;
    const std::string path = PatchPath(from, to);
    const PatchOutcome outcome = MakePatch(earlier[i].string(), copy.string(), (staging / path).string(), options.patch,
                                           options.cancel != nullptr ? options.cancel : &notStopped);
    if (!outcome.error.empty()) {
      error = outcome.error;
      return false;
    }
    if (!outcome.made) continue;
    if (!PatchWorthOffering(outcome.bytes, static_cast<int64_t>(served.size()))) {
      fs::remove(staging / path, ec);
      continue;
    }
    patches.index[{from, to}] = {outcome.bytes, static_cast<int64_t>(served.size())};
    patches.made.push_back(path);
    if (i == 0) report.manifestPatchBytes = static_cast<uint64_t>(outcome.bytes);
  }
  fs::remove(copy, ec);
  return true;
}

}  // namespace

std::string GzipBytes(const std::string& bytes) {
  z_stream stream{};
  deflateInit2(&stream, kLevel, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

PublishReport Publish(const PublishOptions& options) {
  PublishReport report;
  if (options.release.empty() || options.release.find_first_of("\r\n") != std::string::npos) {
    report.errors.push_back("the release text must be one line, not empty");
    return report;
  }
  std::error_code ec;
  const fs::path source = fs::weakly_canonical(options.sourceDir, ec);
  const fs::path dest = fs::weakly_canonical(options.destDir, ec);
  if (Within(source, dest) || Within(dest, source)) {
    report.errors.push_back(Within(source, dest) ? "DEST lies inside SOURCE: it would publish its own output next time"
                                                  : "SOURCE lies inside DEST");
    return report;
  }
  // DEST is the server's folder; run_dest/ is written in it.
  if (dest.filename() == "run_dest" || fs::exists(dest / kServerManifest)) {
    report.errors.push_back("DEST " + options.destDir +
                            " is a run_dest folder itself (it would write run_dest/run_dest): give the folder that holds it");
    return report;
  }
  const std::atomic<bool> notCancelled{false};
  const std::atomic<bool>& cancel = options.cancel != nullptr ? *options.cancel : notCancelled;
  SourceScan scan = ScanSourceTree(options.sourceDir, options.followLinks);
  report.errors = scan.errors;
  report.warnings = scan.warnings;
  report.details = scan.details;
  if (!report.ok()) return report;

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
  if (!report.ok()) return report;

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
  if (!report.ok() || options.dryRun) return report;
  if (cancel) {
    report.cancelled = true;
    return report;
  }

  // Compressed into a folder of their own first: run_dest is not touched until all are written.
  const fs::path staging = dest / ".wyn-publish";
  fs::remove_all(staging, ec);
  fs::create_directories(staging, ec);
  if (ec) {
    report.errors.push_back("cannot make " + staging.string() + ": " + ec.message());
    return report;
  }
  std::vector<size_t> work;
  for (size_t k = 0; k < files.size(); ++k) {
    if (outcomes[k].kind != Outcome::Keep) work.push_back(k);
  }
  // Largest first, so the last file to finish is a small one and every core stays busy.
  std::sort(work.begin(), work.end(), [&](size_t a, size_t b) { return files[a].size > files[b].size; });
  uint64_t bytesTotal = 0;
  for (size_t k : work) bytesTotal += files[k].size;
  std::atomic<uint64_t> bytesDone{0};
  std::atomic<bool> failed{false};
  std::mutex firstErrorMutex;
  std::string firstError;
  // Links to the same file are compressed once; the others are copies of that one.
  std::map<std::string, size_t> firstOfTarget;
  for (size_t k : work) {
    if (!files[k].sameAs.empty()) firstOfTarget.emplace(files[k].sameAs, k);
  }
  // Patches and compression share the cores: a large file's blocks take what the patches leave.
  CoreBudget budget(jobs);
  const auto compress = [&](size_t i) {
    const size_t k = work[i];
    const SourceFile& file = files[k];
    const fs::path target = staging / file.name;
    std::error_code dirError;
    fs::create_directories(target.parent_path(), dirError);
    std::string error;
    if (!GzipFileWithDigest(file.path, target.string(), outcomes[k].digest, error, failed, budget)) {
      std::lock_guard<std::mutex> lock(firstErrorMutex);
      if (firstError.empty()) firstError = error;
      failed = true;
    }
    bytesDone += file.size;
  };
  std::vector<size_t> firsts, copies;
  for (size_t i = 0; i < work.size(); ++i) {
    const SourceFile& file = files[work[i]];
    (file.sameAs.empty() || firstOfTarget[file.sameAs] == work[i] ? firsts : copies).push_back(i);
  }

  // The patches of this release, from the contents the history keeps, are made while the
  // files are compressed (the largest first: they take the longest).
  PublishHistory history(dest);
  // The contents this publish adds to the history go again when it does not end.
  bool contentsAdded = false;
  struct ContentsOfAnUnfinishedPublish {
    PublishHistory& history;
    const bool& added;
    const PublishReport& report;
    ~ContentsOfAnUnfinishedPublish() {
      if (added && (!report.ok() || report.cancelled)) history.KeepNamedContents();
    }
  } unfinished{history, contentsAdded, report};
  std::vector<PublishHistory::Manifest> releases;
  std::vector<ReleaseFile> releaseFiles;
  PatchPlan patches;
  if (options.keepPatches > 0) {
    PublishHistory::Manifest content;  // this release's, where it is known before compressing
    for (size_t k = 0; k < files.size(); ++k) {
      const std::string& digest = outcomes[k].kind == Outcome::Keep ? outcomes[k].digest : outcomes[k].known;
      releaseFiles.push_back({files[k].name, digest, files[k].path, files[k].size, 0});
      content[files[k].name] = digest;
    }
    releases = history.Releases();
    // The same content published again (a new key list to serve): the release kept last is this
    // one, which gives no patches; it takes no place of the releases before it.
    if (!releases.empty() && releases.front() == content) releases.erase(releases.begin());
    if (releases.size() > options.keepPatches) releases.resize(options.keepPatches);
    // Patches a publisher before VerPatches/ made are served from there from now on.
    if (fs::is_directory(runDest / kOldPatchFolder, ec) && !fs::exists(runDest / kPatchFolder, ec))
      fs::rename(runDest / kOldPatchFolder, runDest / kPatchFolder, ec);
    PatchIndex served;
    ParsePatchIndex(GunzipWhole(runDest / kPatchIndex), served);
    patches = PlanPatches(releaseFiles, releases, history, served, runDest);
    for (const PatchPlan::Job& job : patches.jobs) bytesTotal += releaseFiles[job.file].size;
  }
  const size_t patchJobs = patches.jobs.size();
  RunOnAllCores(
      patchJobs + firsts.size(), jobs, failed,
      [&](size_t i) {
        if (i >= patchJobs) return compress(firsts[i - patchJobs]);
        PatchPlan::Job& job = patches.jobs[i];
        {
          const CoreBudget::Held core(&budget);
          MakePlannedPatch(job, releaseFiles, history, staging, options.patch, failed);
        }
        if (!job.outcome.error.empty()) {
          std::lock_guard<std::mutex> lock(firstErrorMutex);
          if (firstError.empty()) firstError = job.outcome.error;
          failed = true;
        }
        bytesDone += releaseFiles[job.file].size;
      },
      [&](size_t) {
        // An interrupt stops the compressing as a write error would.
        if (cancel) failed = true;
        if (options.progress) options.progress(0, work.size(), bytesDone, bytesTotal);
      });
  for (size_t i : copies) {
    if (failed) break;
    const size_t k = work[i];
    const size_t original = firstOfTarget[files[k].sameAs];
    std::error_code copyError;
    fs::create_directories((staging / files[k].name).parent_path(), copyError);
    fs::copy_file(staging / files[original].name, staging / files[k].name, fs::copy_options::overwrite_existing,
                  copyError);
    outcomes[k].digest = outcomes[original].digest;
    if (copyError) {
      firstError = "cannot write " + (staging / files[k].name).string() + ": " + copyError.message();
      failed = true;
    }
  }
  if (options.progress) options.progress(work.size(), work.size(), bytesTotal, bytesTotal);
  if (options.keepPatches > 0 && !failed && !cancel) {
    for (size_t k = 0; k < files.size(); ++k) {
      const fs::path gz = (outcomes[k].kind == Outcome::Keep ? runDest : staging) / files[k].name;
      releaseFiles[k].digest = outcomes[k].digest;
      releaseFiles[k].wholeBytes = static_cast<int64_t>(fs::file_size(gz, ec));
    }
    SettlePatches(patches, releaseFiles, staging);
    // This release's contents join the history, for the patches of the next ones; a publish
    // that does not end (a full disk, a stop) keeps none of them.
    contentsAdded = true;
    std::string error = patches.error;
    for (size_t k = 0; k < files.size() && error.empty() && !cancel; ++k)
      history.StoreContent(outcomes[k].digest, files[k].path, error);
    if (!error.empty() && firstError.empty()) firstError = error;
    if (!error.empty()) failed = true;
  }
  if (failed || cancel) {
    fs::remove_all(staging, ec);
    if (cancel) {
      report.cancelled = true;
    } else {
      report.errors.push_back(firstError + " (nothing was changed on the server)");
    }
    return report;
  }
  std::string manifest = std::string(kWorkDirLine) + "\r\n";
  for (size_t k = 0; k < files.size(); ++k)
    AppendManifestLine(manifest, files[k].name, outcomes[k].digest, static_cast<int64_t>(files[k].size));
  // The manifest as served: what a signature signs, and what its patches make.
  const std::string served = GzipManifest(manifest);
  if (options.keepPatches > 0) {
    report.patches = patches.index.size();
    report.patchesMade = patches.made.size();
    if (!releases.empty()) {
      report.behindKnown = true;
      const PublishHistory::Manifest& before = releases.front();
      for (const ReleaseFile& file : releaseFiles) {
        const auto old = before.find(file.name);
        if (old != before.end() && old->second == file.digest) continue;
        const auto patch = old == before.end() ? patches.index.end() : patches.index.find({old->second, file.digest});
        if (patch != patches.index.end()) {
          ++report.behindPatched;
          report.behindPatchBytes += static_cast<uint64_t>(patch->second.patchBytes);
        } else {
          ++report.behindWhole;
          report.behindWholeBytes += static_cast<uint64_t>(file.wholeBytes);
        }
      }
    }
  }

  if (options.keepPatches > 0) {
    std::string error;
    if (!PatchManifest(served, history.ServedManifests(), options, staging, patches, report, error)) {
      fs::remove_all(staging, ec);
      report.errors.push_back(error + " (nothing was changed on the server)");
      return report;
    }
  }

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
  if (!report.ok()) return report;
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
    return report;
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
      return report;
    }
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
  return report;
}

}  // namespace wyn::publish
