#include "app/GameLaunch.h"

#include <algorithm>

#include "app/StartupValues.h"
#include "platform/CommandLine.h"
#include "platform/ProcessStart.h"
#include "platform/AppName.h"
#include "platform/ProcessExit.h"
#include "state/LauncherState.h"
#include "state/WindowPort.h"

namespace wyn {

std::string GameCommandText() { return launcherState.gameProgram.Get() + " startgame " + gameCommandLine; }

bool LaunchGame() {
  // Like process creation on Windows, the program is the first word after any blanks.
  const std::string text = GameCommandText();
  const std::vector<std::string> argv = SplitWindowsCommandLine(text.substr(std::min(text.size(), text.find_first_not_of(" \t"))));
  return StartProcess(ResolveProgram(argv.front()), argv);
}

}  // namespace wyn

namespace wyn {

void EnterGame(WindowPort* window) {
  if (!LaunchGame()) ShowMessage(window, "Game activation failed!", ApplicationName());
  ExitProcess(1);
}

}  // namespace wyn
