#include "app/Relaunch.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "state/StartupValues.h"
#include "platform/AppName.h"
#include "platform/AtomicFile.h"
#include "platform/CommandLine.h"
#include "platform/InstallationLock.h"
#include "platform/ProcessStart.h"
#include "platform/TickCount.h"
#include "state/WindowPort.h"

namespace wyn {

RelaunchTimings relaunchTimings;

namespace {

// The running program itself, for a launcher installed elsewhere (the package's /usr/bin/wyn)
// and started in a game folder that has no launcher of its own.
constexpr const char* kRunningProgram = "/proc/self/exe";

// Copies the program, keeping its permissions (the executable bits above all); the reason in
// words when it cannot.
bool CopyProgram(const std::string& source, const std::string& target, std::string& why) {
  struct stat st {};
  const bool copied = ::stat(source.c_str(), &st) == 0 && (ClearReadOnly(target), CopyFileAtomically(source, target)) &&
                      ::chmod(target.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
  if (!copied) why = "cannot copy " + source + " to " + target + ": " + std::strerror(errno);
  return copied;
}

// Why the installation's lock could not be taken, in words.
std::string LockFailure() {
  if (InstallationLockBusy()) return "another launcher or wyn-update is working in this installation";
  return std::string("cannot lock the installation (.wyn/lock): ") + std::strerror(errno);
}

}  // namespace

bool RelaunchAsWorkingCopy(const std::function<void()>& whilePausing) {
  // One launcher per installation: while another holds the installation, this one ends
  // without touching the working copy.
  if (::strcasecmp(ApplicationName().c_str(), kInstalledName) != 0) {
    // The pause lasts as long as ever; work that does not depend on it may fill it.
    const uint32_t start = GetTickCount();
    if (whilePausing) whilePausing();
    const uint32_t spent = GetTickCount() - start;
    if (spent < relaunchTimings.pauseMs) SleepMs(relaunchTimings.pauseMs - spent);
    if (AcquireInstallationLock()) return true;
    ShowMessage(nullptr, "Autopatch has been activated!", ApplicationName(), LockFailure());
    return false;
  }
  // The folder's own launcher when it has one; else this program, wherever it is installed.
  std::string source = std::string(kInstalledName) + kExecutableSuffix;
  if (!FileExists(source)) source = kRunningProgram;
  const std::string copy = std::string(kWorkingCopyName) + kExecutableSuffix;
  std::string why;
  if (!AcquireInstallationLock()) {
    ShowMessage(nullptr, "Autopatch has been activated!", ApplicationName(), LockFailure());
    return false;
  }
  if (!CopyProgram(source, copy, why)) {
    ShowMessage(nullptr, "Autopatch has been activated!", ApplicationName(), why);
    return false;
  }
  // The game command line is the working copy's whole command line: its arguments, split
  // as the working copy's own start-up will join them again. Never through a shell.
  std::vector<std::string> argv = {copy};
  for (std::string& arg : SplitWindowsArguments(gameCommandLine)) argv.push_back(std::move(arg));
  // The lock goes with it: the working copy holds the installation from its first moment.
  StartProcess("./" + copy, argv, InstallationLockDescriptor());  // a failure is not reported
  return false;
}

}  // namespace wyn
