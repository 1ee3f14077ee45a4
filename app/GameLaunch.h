#pragma once

#include <string>

namespace wyn {

class WindowPort;

// The game's command line: the configured game program, " startgame ", then the game
// command line settled at start-up. Nothing is quoted.
std::string GameCommandText();

// Starts the game from that command line, split by the Windows rules into an argv, the
// program found as Windows finds it; never through a shell. False when it did not start,
// with the reason in why (when given).
bool LaunchGame(std::string* why = nullptr);

// "Enter Game": starts the game; when it does not start, says "Game activation failed!"
// (owned by the window). The launcher then ends with exit code 1 either way.
[[noreturn]] void EnterGame(WindowPort* window);

}  // namespace wyn
