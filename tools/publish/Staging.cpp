// Staging a publish: the changed files compressed and the patches made beside run_dest.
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

std::optional<StagedRelease> StageRelease(PublishWork& plan, const PublishOptions& options, PublishHistory& history,
                                          bool& contentsAdded, PublishReport& report) {
  std::error_code ec;
  const std::atomic<bool>& cancel = Cancelled(options);
  const fs::path& dest = plan.dest;
  const fs::path& runDest = plan.runDest;
  const std::vector<SourceFile>& files = plan.files;
  std::vector<Outcome>& outcomes = plan.outcomes;
  const unsigned jobs = plan.jobs;
  // Compressed into a folder of their own first: run_dest is not touched until all are written.
  const fs::path staging = dest / ".wyn-publish";
  fs::remove_all(staging, ec);
  fs::create_directories(staging, ec);
  if (ec) {
    report.errors.push_back("cannot make " + staging.string() + ": " + ec.message());
    return std::nullopt;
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
    return std::nullopt;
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
      return std::nullopt;
    }
  }

  return StagedRelease{staging, std::move(work), std::move(patches), std::move(manifest), served};
}

}  // namespace wyn::publish
