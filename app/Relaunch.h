#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace wyn {

// The installed launcher ("wyn") never runs its window: it copies itself to the working
// copy ("wyn_d") in the current directory, starts it with the game command line and ends.
constexpr const char* kInstalledName = "wyn";
constexpr const char* kWorkingCopyName = "wyn_d";
// The platform's executable file suffix (".exe" on Windows).
constexpr const char* kExecutableSuffix = "";

struct RelaunchTimings {
  uint32_t pauseMs = 1000;  // the working copy's pause, so the installed launcher can end
};
extern RelaunchTimings relaunchTimings;

// True when start-up goes on in this process (after the pause, holding the installation's
// lock); false when it must end (the working copy was started, or could not be made, or
// another launcher holds the installation: "Autopatch has been activated!").
// whilePausing, when given, runs at the start of the working copy's pause, which it shortens
// by the time it takes (the pause as a whole lasts as long as without it).
bool RelaunchAsWorkingCopy(const std::function<void()>& whilePausing = {});

}  // namespace wyn
