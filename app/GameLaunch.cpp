#include "app/GameLaunch.h"

#include "app/StartupValues.h"
#include "platform/CommandLine.h"
#include "platform/ProcessStart.h"
#include "state/LauncherState.h"

namespace wyn {

std::string GameCommandText() { return launcherState.gameProgram.Get() + " startgame " + gameCommandLine; }

bool LaunchGame() {
  const std::vector<std::string> argv = SplitWindowsCommandLine(GameCommandText());
  return StartProcess(ResolveProgram(argv.front()), argv);
}

}  // namespace wyn
