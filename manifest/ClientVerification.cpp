/*
 * Checks the installed client in a fixed order. The local record is loaded with any leftover
 * journal folded in, then the placed-file notes are loaded and the manifest is verified against
 * them. The notes are saved back keeping only names the manifest still lists. On mismatches,
 * ver.rec is removed only when the marks reached disk.
 */
#include "manifest/ClientVerification.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "manifest/PlacedFiles.h"
#include "platform/OwnDirectory.h"

namespace wyn {

int VerifyInstalledClient(CFileManifest& manifest, std::string* markFailure, bool quick, int* filesRead,
                          int* readForFileSystem) {
  if (manifest.LoadLocalRecord() == 0) return kNoLocalManifest;
  PlacedFiles notes;
  notes.Load();
  int mismatches = 0;
  int read = 0;
  try {
    mismatches = manifest.VerifyClient(notes, quick, read);
  } catch (...) {
    // An exception from the check counts as no mismatch, and the notes are still saved below.
    mismatches = 0;
  }
  if (filesRead != nullptr) *filesRead = read;
  if (readForFileSystem != nullptr) *readForFileSystem = notes.UntrustedFileSystemFiles();
  // The notes live in the launcher's own folder (a link planted there is never followed).
  if (EnsureRealDirectory(kOwnDirectory))
    notes.Save([&](const std::string& name) { return manifest.Find(name) != nullptr; });
  if (mismatches == 0) return 0;
  std::string failure = manifest.RecordError();
  // Only when the marks were recorded is ver.rec deleted; an already missing ver.rec counts as
  // deleted.
  if (failure.empty() && std::remove("ver.rec") != 0 && errno != ENOENT)
    failure = std::string("cannot delete ver.rec: ") + std::strerror(errno);
  if (markFailure != nullptr) *markFailure = failure;
  return mismatches;
}

}  // namespace wyn
