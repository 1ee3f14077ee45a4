#include "app/GameLaunch.h"

#include "state/StartupValues.h"
#include "platform/AppName.h"
#include "platform/CommandLine.h"
#include "platform/ProcessExit.h"
#include "platform/ProcessStart.h"
#include "state/LauncherState.h"
#include "state/WindowPort.h"

namespace wyn {

std::string GameCommandText() { return launcherState.gameProgram.Get() + " startgame " + gameCommandLine; }

bool LaunchGame() {
  // As process creation on Windows does, the program is the first word after any blanks.
  const std::string text = GameCommandText();
  const size_t start = text.find_first_not_of(" \t");
  const std::vector<std::string> argv = SplitWindowsCommandLine(start == std::string::npos ? "" : text.substr(start));
  return StartProcess(ResolveProgram(argv.front()), argv);
}

void EnterGame(WindowPort* window) {
  if (!LaunchGame()) ShowMessage(window, "Game activation failed!", ApplicationName());
  ExitProcess(1);
}

}  // namespace wyn
