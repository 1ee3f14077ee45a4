#pragma once

#include <string>

namespace wyn {

// wyn's exit code when there is no desktop to show its window on (sysexits' "unavailable").
constexpr int kNoDesktopExit = 69;

// Whether a desktop can be asked for: a display named in the environment (DISPLAY,
// WAYLAND_DISPLAY), or a platform chosen explicitly (QT_QPA_PLATFORM). False with why.
bool DesktopNamed(std::string& why);

// A session without XDG_RUNTIME_DIR (root through su or sudo) gets the folder Qt would fall
// back to, made private to the user (0700, its own), so that Qt does not warn of it at every
// start; a folder there that is not the user's own and private is left to Qt. Before Qt starts.
void PrepareRuntimeFolder();

// Watches Qt's start on the platform: a display that is named but cannot be opened ends the
// process with one line of ours on standard error and kNoDesktopExit, instead of Qt's
// advice and an abort. The diagnostics Qt prints meanwhile are held back and printed only
// when the start succeeded. StopWatchingPlatformStart() ends the watch.
void WatchPlatformStart(const std::string& program);
void StopWatchingPlatformStart();

}  // namespace wyn
