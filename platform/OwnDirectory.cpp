/*
 * Manages the launcher's folder and its staging folder. EnsureRealDirectory replaces anything that
 * is not a directory, PrepareStagingFolder empties the staging folder and points AtomicFile there,
 * and the two removal functions empty it and remove it.
 */
#include "platform/OwnDirectory.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/AtomicFile.h"

namespace wyn {

namespace {

// Removes the files of a folder (it only ever holds files of ours).
void EmptyFolder(const std::string& path) {
  // Each entry is unlinked by name, and failures are ignored.
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") ::unlink((path + "/" + name).c_str());
  }
  ::closedir(dir);
}

}  // namespace

bool EnsureRealDirectory(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    // lstat sees a link itself, so a link to a directory is removed rather than followed.
    if (::unlink(path.c_str()) != 0) return false;
  }
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  const int error = errno;  // why it could not be made, not why it is not there
  // If another process made the directory in the meantime, the result is still true.
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  errno = error;
  return false;
}

bool PrepareStagingFolder() {
  if (!EnsureRealDirectory(kOwnDirectory) || !EnsureRealDirectory(kStagingFolder)) {
    // The staging directory is cleared so that AtomicFile writes beside each target.
    SetStagingDirectory({});
    return false;
  }
  EmptyFolder(kStagingFolder);
  SetStagingDirectory(kStagingFolder);
  return true;
}

void RemoveStagingFolderAtExit() {
  // Unlike RemoveStagingFolder, this leaves the staging directory setting as it is.
  CloseTemporaryFiles();
  EmptyFolder(kStagingFolder);
  ::rmdir(kStagingFolder);
}

void RemoveStagingFolder() {
  SetStagingDirectory({});
  struct stat st {};
  // Nothing is done when the folder is absent or not a real directory, so a link planted there is
  // never followed.
  if (::lstat(kStagingFolder, &st) != 0 || !S_ISDIR(st.st_mode)) return;
  EmptyFolder(kStagingFolder);
  ::rmdir(kStagingFolder);
}

}  // namespace wyn
