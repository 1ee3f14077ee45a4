#pragma once

#include <functional>
#include <string>

#include "app/LauncherSettings.h"
#include "login/PortalKey.h"

namespace wyn {

// The launcher's start-up sequence: settles the game command line and the partner code
// (from a "/login:" switch, or from a portal hand-off with its account login), chooses the
// pages, hands over to the working copy, loads the update point and runs the main window.
class CLauncherApp {
 public:
  explicit CLauncherApp(PortalClipboard* clipboard) : m_clipboard(clipboard) {}

  // Runs the whole sequence on the process command line (as JoinProcessCommandLine gives
  // it). Always false: the process ends when start-up returns.
  bool InitInstance(const std::string& processCommandLine);

  // Step 9: runs the main window modally. Without one start-up ends there.
  std::function<void()> runMainWindow;
  // Runs during the working copy's one-second pause (step 7): preparations of the window that
  // depend on nothing settled after it.
  std::function<void()> prepareMainWindow;

  const LauncherSettings& settings() const { return m_settings; }

 private:
  void RunHandOff();

  PortalClipboard* m_clipboard;
  LauncherSettings m_settings;
};

// The partner portal's own launcher, started for partner code 1002.
constexpr const char* kPartnerLauncherName = "launcher";

}  // namespace wyn
