#include "app/Relaunch.h"

#include <strings.h>
#include <sys/stat.h>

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

// Copies the program, keeping its permissions (the executable bits above all).
bool CopyProgram(const std::string& source, const std::string& target) {
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) return false;
  ClearReadOnly(target);
  if (!CopyFileAtomically(source, target)) return false;
  return ::chmod(target.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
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
    ShowMessage(nullptr, "Autopatch has been activated!", ApplicationName());
    return false;
  }
  const std::string source = std::string(kInstalledName) + kExecutableSuffix;
  const std::string copy = std::string(kWorkingCopyName) + kExecutableSuffix;
  if (!AcquireInstallationLock() || !CopyProgram(source, copy)) {
    ShowMessage(nullptr, "Autopatch has been activated!", ApplicationName());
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
