// Delta patches in the update run: the index the server offers for the fetch list, and a file
// fetched as a patch on its installed content.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <future>
#include <set>

#include "delta/ApplyPatch.h"
#include "manifest/UpdateLog.h"
#include "platform/OwnDirectory.h"
#include "platform/StateFile.h"
#include "state/LauncherState.h"
#include "state/PlayerControls.h"
#include "transfer/StagingPool.h"
#include "update/CAutoUpdater.h"

namespace wyn {

bool CAutoUpdater::StagePatchIndex() {
  if (m_patchIndexAsked) return m_patchIndexStaged;
  m_patchIndexAsked = true;
  // A server without patches (an older publisher, or none made) is no failure: the files come whole.
  m_patchIndexStaged = FetchServerStaging(std::string("run_dest/") + kPatchIndex, PatchIndexBound()).ok() &&
                       EnsureRealDirectory(kOwnDirectory) && std::rename(kStagingFile, kStagedPatchIndex) == 0;
  std::remove(kStagingFile);
  return m_patchIndexStaged;
}

void CAutoUpdater::ForgetPatchIndex() {
  if (m_patchIndexStaged) std::remove(kStagedPatchIndex);
  m_patchIndexAsked = m_patchIndexStaged = false;
}

// Read as it unpacks, never whole: neither the disk nor the memory holds more of the index
// than the run keeps of it.
bool CAutoUpdater::ReadPatchIndex(
    const std::function<void(const std::pair<std::string, std::string>&, const PatchInfo&)>& onPatch) {
  if (!StagePatchIndex()) return false;
  LocalFile index;
  index.name = std::string("run_dest/") + kPatchIndex;
  index.fd = OpenStateFile(kStagedPatchIndex);
  bool first = true, isIndex = false;
  std::string why;
  const bool read = index.fd >= 0 && ReadGzipLines(index, PatchIndexBound().unpacked, kPatchLineMax,
                                                   [&](std::string_view line) {
                                                     if (first) {
                                                       first = false;
                                                       return isIndex = line == kPatchIndexFirstLine;
                                                     }
                                                     std::pair<std::string, std::string> digests;
                                                     PatchInfo info;
                                                     if (ParsePatchLine(line, digests, info)) onPatch(digests, info);
                                                     return true;
                                                   },
                                                   &why);
  if (index.fd >= 0) ::close(index.fd);
  if (read && isIndex) return true;
  if (Tracing()) Trace("the server's patch index cannot be used: " + (why.empty() ? std::string("not an index") : why));
  return false;
}

// The patches the server offers for the files of the fetch list.
void CAutoUpdater::FetchPatchIndex() {
  m_patchIndex.clear();
  std::set<std::pair<std::string, std::string>> wanted;
  for (const FileInfo& entry : m_fetchList) {
    const std::string base = InstalledDigest(entry);
    if (!base.empty()) wanted.insert({base, entry.digest});
  }
  const bool read = ReadPatchIndex([&](const std::pair<std::string, std::string>& digests, const PatchInfo& info) {
    if (wanted.count(digests)) m_patchIndex[digests] = info;
  });
  if (!read) m_patchIndex.clear();
  if (Tracing())
    Trace(std::to_string(m_patchIndex.size()) + (m_patchIndex.size() == 1 ? " patch" : " patches") + " offered for this update");
}

FetchPlan CAutoUpdater::MakeFetchPlan() const {
  FetchPlan plan;
  plan.reserve(m_fetchList.size());
  for (const FileInfo& entry : m_fetchList) {
    FetchItem item{entry, InstalledDigest(entry), std::nullopt, PartialName(entry), EntryProgress(entry.size)};
    const auto offered = m_patchIndex.find({item.baseDigest, entry.digest});
    if (m_patchesEnabled && !item.baseDigest.empty() && offered != m_patchIndex.end()) item.patch = offered->second;
    plan.push_back(std::move(item));
  }
  return plan;
}

std::string CAutoUpdater::InstalledDigest(const FileInfo& entry) const {
  const FileInfo* installed = m_manifest.Find(entry.name);
  if (installed == nullptr || std::strcmp(installed->digest, kWrongFormat) == 0) return {};
  return installed->digest;
}

bool CAutoUpdater::FetchEntryByPatch(CFtpDownloader& transfer, FetchItem& item, StagingPool& pool, SerialWorker& applier) {
  if (!item.patch) return false;
  const FileInfo& entry = item.entry;
  const std::string& base = item.baseDigest;
  // The index is not signed: the bound is the file's listed size, whatever it claims.
  const LocalFile& staging = pool.Acquire(std::max<int64_t>(entry.size, 0));
  transfer.ShowAs(std::string("run_dest/") + entry.name);
  int result;
  for (int64_t offset = 0;; offset = LocalFileSize(staging)) {
    playerControls.WaitWhilePaused();
    result = transfer.FetchFileFrom("run_dest/" + PatchPath(base, entry.digest), staging, offset, true);
    // Paused by the player: the patch goes on from its bytes once resumed.
    if (result == FetchDone || !transfer.PausedByPlayer()) break;
  }
  transfer.ShowAs({});
  std::string why = transfer.LastError();
  bool applied = false;
  if (result == FetchDone) {
    // Applied where every file is put in place, one after the other; this transfer waits.
    std::promise<bool> outcome;
    applier.Submit([&] {
      const bool ok = ApplyPatch(entry, base, staging, [&] { m_manifest.RecordIntent(entry); }, why);
      if (ok) {
        RecordPlaced(entry);
        ++runReport.filesInstalled;
        runReport.fileResults.Add(entry.name, "patched", entry.size);
      }
      outcome.set_value(ok);
    });
    applied = outcome.get_future().get();
    // The patch counted as the file done; the whole file is counted when it comes.
    if (!applied) launcherState.filesDone -= 1;
  }
  const int64_t patchBytes = LocalFileSize(staging);
  pool.Release(staging);
  if (!applied) {
    if (runReport.patchesUnused++ == 0) runReport.patchProblem.Set(why);
    WriteLog("<%s> not patched: %s\n", entry.name, why.c_str());
    if (Tracing()) Trace("not patched (" + why + "): fetching " + entry.name + " whole");
    return false;
  }
  ++runReport.filesPatched;
  runReport.patchBytes += patchBytes;
  runReport.patchedFileBytes += entry.size;
  WriteLog("Patched <%s>\n", entry.name);
  if (Tracing()) Trace("patched " + std::string(entry.name) + " (" + std::to_string(patchBytes) + " bytes)");
  return true;
}

}  // namespace wyn
