#pragma once

#include <functional>
#include <string>

namespace wyn {

class WindowPort;

// What the main window is handed at start-up: the pages it shows that do not depend on the
// partner, and how "Enter Game" starts the game. The launcher's start-up fills it from its
// settings; the window knows nothing of where they came from.
struct WindowSetup {
  std::string agreementPage;  // shown in the agreement view from the start
  std::string versionPage;    // the "Updates" tab
  std::string guidePage;      // opened by the guide button
  // Starts the game (or says why it did not) and ends the process; never returns.
  std::function<void(WindowPort*)> enterGame;
};

}  // namespace wyn
