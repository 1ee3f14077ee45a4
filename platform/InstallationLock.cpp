/*
 * Keeps one exclusive flock on the installation's lock file per process; the held descriptor and
 * the file's device and inode are shared state guarded by lockMutex. AcquireInstallationLock opens
 * or makes the file and locks it, while AdoptInheritedInstallationLock takes descriptor 3 from the
 * parent instead. InstallationLockDescriptor gives the held descriptor to StartProcess for a
 * child, and release closes it.
 */
#include "platform/InstallationLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/OwnDirectory.h"
#include "platform/ProcessStart.h"

namespace wyn {

namespace {

std::mutex lockMutex;
int heldDescriptor = -1;
// Set only by AcquireInstallationLock and read by InstallationLockBusy.
bool lastFailureBusy = false;
dev_t heldDevice = 0;
ino_t heldInode = 0;

// lstat is used on the path so that a link there never matches; the path must name the very
// regular file open at fd.
bool SameFile(int fd, const char* path) {
  struct stat a {}, b {};
  return ::fstat(fd, &a) == 0 && ::lstat(path, &b) == 0 && S_ISREG(b.st_mode) && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

int OpenLockFile() {
  for (int attempt = 0; attempt < 2; ++attempt) {
    // O_NOFOLLOW makes open fail with ELOOP on a symbolic link, which is then removed before one
    // more try. Any other error, or a second ELOOP, gives -1.
    const int fd = ::open(kLockFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != ELOOP) return -1;
    ::unlink(kLockFile);  // a planted link: replaced by a file of our own
  }
  return -1;
}

void Hold(int fd) {
  struct stat st {};
  ::fstat(fd, &st);
  heldDescriptor = fd;
  heldDevice = st.st_dev;
  heldInode = st.st_ino;
}

void ReleaseLocked() {
  if (heldDescriptor >= 0) ::close(heldDescriptor);
  heldDescriptor = -1;
}

}  // namespace

bool AcquireInstallationLock() {
  std::lock_guard<std::mutex> guard(lockMutex);
  if (heldDescriptor >= 0) {
    struct stat st {};
    // When a lock is already held, the result is true only if the path still names the held file.
    // Otherwise the old descriptor is closed and a fresh lock is taken.
    if (::lstat(kLockFile, &st) == 0 && st.st_dev == heldDevice && st.st_ino == heldInode) return true;
    ReleaseLocked();  // another installation now
  }
  lastFailureBusy = false;
  if (!EnsureRealDirectory(kOwnDirectory)) return false;
  const int fd = OpenLockFile();
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    lastFailureBusy = errno == EWOULDBLOCK;
    // close may change errno, so the flock error is restored for callers that read it after
    // InstallationLockBusy says false.
    const int error = errno;
    ::close(fd);
    errno = error;
    return false;
  }
  Hold(fd);
  return true;
}

bool AdoptInheritedInstallationLock() {
  std::lock_guard<std::mutex> guard(lockMutex);
  const int fd = kHandOverDescriptor;
  // Refused when a lock is held already, when descriptor 3 is not open, or when it is not the lock
  // file.
  if (heldDescriptor >= 0 || ::fcntl(fd, F_GETFD) < 0 || !SameFile(fd, kLockFile)) return false;
  // The open file description already holds the lock; taking it again through it succeeds.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);  // the game must not inherit it
  Hold(fd);
  return true;
}

bool InstallationLockBusy() {
  std::lock_guard<std::mutex> guard(lockMutex);
  return lastFailureBusy;
}

int InstallationLockDescriptor() {
  std::lock_guard<std::mutex> guard(lockMutex);
  return heldDescriptor;
}

void ReleaseInstallationLock() {
  std::lock_guard<std::mutex> guard(lockMutex);
  ReleaseLocked();
}

}  // namespace wyn
