#pragma once

#include "app/LauncherSettings.h"
#include "state/WindowSetup.h"

namespace wyn {

// The main window's pages from the launcher's settings, and "Enter Game" as the launcher
// starts the game.
WindowSetup MainWindowSetup(const LauncherSettings& settings);

}  // namespace wyn
