/*
 * Builds the game's command line from the configured program and the start-up game command line,
 * then starts it as an argv without a shell, giving the reason when it fails. EnterGame wraps this
 * for the window and ends the launcher either way.
 */
#include "app/GameLaunch.h"

#include <cerrno>
#include <cstring>

#include "state/StartupValues.h"
#include "platform/AppName.h"
#include "platform/CommandLine.h"
#include "platform/ProcessExit.h"
#include "platform/ProcessStart.h"
#include "state/LauncherState.h"
#include "state/WindowPort.h"

namespace wyn {

std::string GameCommandText() { return launcherState.gameProgram.Get() + " startgame " + gameCommandLine; }

bool LaunchGame(std::string* why) {
  // As process creation on Windows does, the program is the first word after any blanks.
  const std::string text = GameCommandText();
  const size_t start = text.find_first_not_of(" \t");
  // Leading blanks are dropped so that the first word of argv is the program.
  const std::vector<std::string> argv = SplitWindowsCommandLine(start == std::string::npos ? "" : text.substr(start));
  const std::string program = ResolveProgram(argv.front());
  if (program.empty()) {
    if (why != nullptr)
      *why = argv.front().empty() ? "no game program (Update.cfg has no run line)" : argv.front() + ": no such program";
    return false;
  }
  if (StartProcess(program, argv)) return true;
  // errno is read straight after StartProcess fails, before another call can change it.
  if (why != nullptr) *why = program + ": " + std::strerror(errno);
  return false;
}

void EnterGame(WindowPort* window) {
  std::string why;
  if (!LaunchGame(&why)) ShowMessage(window, "Game activation failed!", ApplicationName(), why);
  // The exit code is 1 even after the game started.
  ExitProcess(1);
}

}  // namespace wyn
