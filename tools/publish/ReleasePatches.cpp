/*
 * Works out, makes and keeps the patches a release offers; the PatchPlan carries state between the
 * three calls, which must run in order. Jobs hold indexes into files, so every call must get the
 * same files vector. Patches already served are carried over as index entries, and only the rest
 * are made and then weighed against the whole file's gzip.
 */
#include "tools/publish/ReleasePatches.h"

#include <algorithm>
#include <set>

namespace fs = std::filesystem;

namespace wyn::publish {

PatchPlan PlanPatches(const std::vector<ReleaseFile>& files, const std::vector<PublishHistory::Manifest>& releases,
                      const PublishHistory& history, const PatchIndex& previous, const fs::path& runDest) {
  PatchPlan plan;
  // Each pair once: a content two releases had makes one patch.
  std::set<std::pair<std::string, std::string>> seen;
  for (size_t k = 0; k < files.size(); ++k) {
    const ReleaseFile& file = files[k];
    // Files under kPatchedFrom bytes, and files without a digest, get no patch at all.
    if (file.size < kPatchedFrom || file.digest.empty()) continue;
    for (const PublishHistory::Manifest& release : releases) {
      const auto old = release.find(file.name);
      // When two kept releases both had content A and the file now has B, the pair (A, B) is
      // inserted once and the second release is skipped.
      if (old == release.end() || old->second == file.digest || !seen.insert({old->second, file.digest}).second) continue;
      std::error_code ec;
      const auto served = previous.find({old->second, file.digest});
      // A served patch is reused only when the index lists it and its file is still in run_dest.
      if (served != previous.end() && fs::is_regular_file(runDest / PatchPath(old->second, file.digest), ec)) {
        plan.index[served->first] = served->second;
      } else if (history.HasContent(old->second)) {
        plan.jobs.push_back({old->second, k, {}});
      }
    }
  }
  // Largest files first, so the longest jobs start early; a stable sort keeps planning order among
  // equal sizes.
  std::stable_sort(plan.jobs.begin(), plan.jobs.end(),
                   [&](const PatchPlan::Job& a, const PatchPlan::Job& b) { return files[a.file].size > files[b.file].size; });
  return plan;
}

void MakePlannedPatch(PatchPlan::Job& job, const std::vector<ReleaseFile>& files, const PublishHistory& history,
                      const fs::path& staging, const PatchOptions& options, const std::atomic<bool>& stop) {
  const ReleaseFile& file = files[job.file];
  const fs::path path = staging / PatchPath(job.from, file.digest);
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  job.outcome = MakePatch(history.ContentPath(job.from).string(), file.source.string(), path.string(), options, &stop);
}

void SettlePatches(PatchPlan& plan, const std::vector<ReleaseFile>& files, const fs::path& staging) {
  for (const PatchPlan::Job& job : plan.jobs) {
    const ReleaseFile& file = files[job.file];
    const std::string path = PatchPath(job.from, file.digest);
    // Only the first error is kept, and the remaining jobs are still settled.
    if (!job.outcome.error.empty() && plan.error.empty()) plan.error = job.outcome.error;
    if (!job.outcome.made) continue;
    // For wholeBytes 10000 the limit is 7000: a 6999-byte patch is kept, a 7000-byte one removed.
    if (!PatchWorthOffering(job.outcome.bytes, file.wholeBytes)) {
      std::error_code ec;
      fs::remove(staging / path, ec);  // not clearly smaller than the whole file: not offered
      continue;
    }
    plan.index[{job.from, file.digest}] = {job.outcome.bytes, file.wholeBytes};
    // Recorded by its path below run_dest, which is also its path below staging.
    plan.made.push_back(path);
  }
}

}  // namespace wyn::publish
