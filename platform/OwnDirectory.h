#pragma once

#include <string>

namespace wyn {

// The launcher's own folder at the top of the installation: it holds the lock file and the
// staging folder where files are written before they are renamed into place.
constexpr const char* kOwnDirectory = ".wyn";
constexpr const char* kStagingFolder = ".wyn/tmp";
// What large files' transfers fetched so far, kept across runs (a run that ends before a file
// is whole leaves its part here; the next run of the same release goes on from its end).
constexpr const char* kPartialFolder = ".wyn/partial";

// Makes path a real directory: a symbolic link or a file planted there is removed first, so
// nothing put into it can land outside the installation. False when it cannot be made.
bool EnsureRealDirectory(const std::string& path);

// Makes the staging folder a real, empty directory (a run killed earlier may have left
// temporary files in it) and sends AtomicFile's temporary files there. False when it cannot
// be made; AtomicFile then writes beside each target.
bool PrepareStagingFolder();

// Empties and removes the staging folder at the end of a run.
void RemoveStagingFolder();
// The same at a process end, while other threads may still be writing: the staging directory
// stays set, so a file begun after this fails for want of its folder instead of being made
// beside its target (where no later run would find it).
void RemoveStagingFolderAtExit();

}  // namespace wyn
