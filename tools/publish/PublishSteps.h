// The steps of a publish, each taking what the one before handed on: planning (the checks and
// what changed), staging (compression and patches, beside run_dest) and committing (everything
// into place, the index, key list, manifest, signatures, ver, counters and history).
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/publish/History.h"
#include "tools/publish/PublishPlan.h"
#include "tools/publish/Publisher.h"
#include "tools/publish/ReleasePatches.h"
#include "tools/publish/ReleaseSigning.h"

namespace wyn::publish {

constexpr int kLevel = 6;
constexpr const char* kWorkDirLine = "run_dest";

// What publishing does with a file of SOURCE.
struct Outcome {
  enum Kind { Add, Change, Keep } kind = Add;
  std::string digest;
  std::string known;  // the digest of a file listed before, read to compare (its patches start from it)
  std::string error;
  bool sameContent = false;  // listed before with this digest (its compressed copy may be lost)
};

// What a publish is to do, as its checks found it: nothing of DEST is written yet.
struct PublishWork {
  std::filesystem::path dest;     // DEST, made canonical
  std::filesystem::path runDest;  // DEST/run_dest
  std::vector<SourceFile> files;  // SOURCE's files, by name
  std::vector<Outcome> outcomes;  // for each file: added, changed or kept
  std::vector<std::string> retired;  // the files published before that SOURCE no longer has
  bool wasSigned = false;         // the release served now is signed
  SigningPlan signing;            // with a signing key: the statement and key list to serve
  unsigned jobs = 1;              // the cores to use
};

// The new release, staged in DEST/.wyn-publish: its compressed files and patches, and its manifest.
struct StagedRelease {
  std::filesystem::path folder;   // DEST/.wyn-publish
  std::vector<size_t> work;       // the files compressed anew (indexes into PublishWork::files)
  PatchPlan patches;              // the patches the release offers, and those made into the folder
  std::string manifest;           // the manifest's text
  std::string served;             // ... as served (gzip)
};

// The checks, and what changed since the release served now. Nothing (report.errors says why,
// or the run was dry or cancelled) when the publish goes no further.
std::optional<PublishWork> PlanPublish(const PublishOptions& options, PublishReport& report);
// Compresses the changed files and makes the patches into the staging folder; run_dest is not
// touched. Nothing (the staging folder removed, report.errors says why) when anything failed.
// contentsAdded becomes true once this release's contents join the history.
std::optional<StagedRelease> StageRelease(PublishWork& plan, const PublishOptions& options, PublishHistory& history,
                                          bool& contentsAdded, PublishReport& report);
// Puts the staged release in place and writes what names it, the release text last.
void CommitRelease(const PublishWork& plan, const StagedRelease& staged, const PublishOptions& options,
                   PublishHistory& history, PublishReport& report);

// What stops a publish: options.cancel, or nothing.
const std::atomic<bool>& Cancelled(const PublishOptions& options);
// The whole of a gzip file (or of a plain one), read in memory; empty when it cannot be read.
std::string GunzipWhole(const std::filesystem::path& path);
bool EnsureDirectory(const std::filesystem::path& folder);

}  // namespace wyn::publish
