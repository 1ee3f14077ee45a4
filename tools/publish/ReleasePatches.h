#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/publish/History.h"
#include "delta/MakePatch.h"
#include "delta/PatchIndex.h"

namespace wyn::publish {

// A file of the release being published.
struct ReleaseFile {
  std::string name;
  std::string digest;
  std::filesystem::path source;  // its content
  uint64_t size = 0;             // of its content
  int64_t wholeBytes = 0;        // the size of its gzip as served (known once it is compressed)
};

constexpr double kPatchWorthBelow = 0.7;  // a patch under 70% of the whole file's gzip is worth it
inline bool PatchWorthOffering(int64_t patchBytes, int64_t wholeBytes) {
  return patchBytes < static_cast<int64_t>(kPatchWorthBelow * static_cast<double>(wholeBytes));
}
// A file smaller than this is always fetched whole: a patch would save less than the request
// for it costs.
constexpr uint64_t kPatchedFrom = 4096;

// The patches a release offers: for each file, one from the content it had in each of the
// releases kept in the history (when that differs from its content now) to its content now.
// Made in three steps, so that the patches can be made while the files are compressed:
// PlanPatches says which, MakePlannedPatch makes one (on any thread), SettlePatches keeps
// those clearly smaller than the gzip of the whole file.
struct PatchPlan {
  struct Job {
    std::string from;  // the digest of the earlier content
    size_t file;       // the index of the file of the release
    PatchOutcome outcome;
  };
  std::vector<Job> jobs;           // the patches to make now, the largest first
  PatchIndex index;                // every patch the release offers (after SettlePatches)
  std::vector<std::string> made;   // of those, the ones made now (below staging, by their path below run_dest)
  std::string error;               // the first patch that could not be written
};

// The patches the release should offer: those runDest serves already (previous: its index)
// go into the index as they are; the others become jobs.
PatchPlan PlanPatches(const std::vector<ReleaseFile>& files, const std::vector<PublishHistory::Manifest>& releases,
                      const PublishHistory& history, const PatchIndex& previous, const std::filesystem::path& runDest);
// Makes the job's patch into staging, at its path below run_dest (given up, with no patch,
// once stop is set).
void MakePlannedPatch(PatchPlan::Job& job, const std::vector<ReleaseFile>& files, const PublishHistory& history,
                      const std::filesystem::path& staging, const PatchOptions& options, const std::atomic<bool>& stop);
// Once every job is done and the files' wholeBytes are known: the patches worth offering join
// the index, the others are removed from staging.
void SettlePatches(PatchPlan& plan, const std::vector<ReleaseFile>& files, const std::filesystem::path& staging);

}  // namespace wyn::publish
