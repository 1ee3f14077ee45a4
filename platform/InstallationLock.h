#pragma once

namespace wyn {

// One update run per installation: the working copy of the launcher and wyn-update hold an
// exclusive lock on the installation's lock file while they run. The kernel releases it when
// the process ends, however it ends, so a killed run never blocks the next one.
constexpr const char* kLockFile = ".wyn/lock";

// Takes the lock of the installation in the current directory without waiting. True when
// this process holds it now (also when it already did); false when another process holds it
// or the lock file cannot be made (InstallationLockBusy tells which).
bool AcquireInstallationLock();
// After a failed AcquireInstallationLock: true when another process holds the lock, false
// when the lock file could not be made (a read-only installation, say: errno tells why).
bool InstallationLockBusy();

// Takes over a lock handed over by the process that started this one (StartProcess);
// true when there was one. A descriptor 3 that is not the installation's lock is left alone.
bool AdoptInheritedInstallationLock();

// The descriptor that holds the lock, for handing it to a child; -1 when none is held.
int InstallationLockDescriptor();

void ReleaseInstallationLock();

}  // namespace wyn
