// remove_retired: installed files that a new release no longer lists are deleted, unless the
// player changed them since they were installed.
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "manifest/FileDigest.h"
#include "manifest/UpdateLog.h"
#include "platform/InstallationPath.h"
#include "state/RunReport.h"
#include "update/CAutoUpdater.h"
#include "manifest/EntryName.h"

namespace wyn {

void CAutoUpdater::FindRetiredFiles() {
  CFileManifest::EntryList listed;
  std::string workDir;
  if (!CFileManifest::ReadManifest(kServerManifest, listed, nullptr, workDir)) return;
  std::set<std::string> names;
  for (const FileInfo& entry : listed) names.insert(entry.name);
  m_retired.clear();
  for (const FileInfo& entry : m_manifest.Entries()) {
    if (entry.valid && !names.count(entry.name)) m_retired.push_back(entry);
  }
}

void CAutoUpdater::RemoveRetiredFiles() {
  if (m_retired.empty()) return;
  for (const FileInfo& entry : m_retired) {
    // Only what the launcher itself would write, and only a file it recorded whole.
    if (EntryNameProblem(entry.name) != nullptr || !StaysInsideInstallation(entry.name)) continue;
    struct stat st {};
    if (::lstat(entry.name, &st) != 0) {
      m_manifest.DropEntry(entry.name);  // gone already
      continue;
    }
    char digest[kDigestTextSize];
    if (!S_ISREG(st.st_mode) || !GetFileDigest(entry.name, digest) || std::string(digest) != entry.digest) {
      // The player's own now: kept, and no longer checked or reported as damaged.
      runReport.warnings.Add(std::string("kept ") + entry.name +
                             ": the new release no longer lists it, but it changed since it was installed");
      m_manifest.DropEntry(entry.name);
      continue;
    }
    if (::unlink(entry.name) != 0) continue;
    m_manifest.DropEntry(entry.name);
    WriteLog("Removed <%s>: the release no longer lists it\n", entry.name);
    if (Tracing()) Trace(std::string("removed ") + entry.name + " (no longer in the release)");
  }
  m_retired.clear();
  m_manifest.Save(kLocalManifest);
}

}  // namespace wyn
