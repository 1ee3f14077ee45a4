#pragma once

#include <string>
#include <vector>

namespace wyn {

// Windows command-line conventions, so that command lines keep their meaning when they
// travel between the launcher, its working copy and the game.

// Splits a command line into arguments: the program name ends at the next space or tab, or,
// when it starts with a double quote, at the next double quote; later arguments follow the
// C runtime's rules for quotes and backslashes.
std::vector<std::string> SplitWindowsCommandLine(const std::string& commandLine);

// Splits a text of arguments only (no program name in front) by the same rules.
std::vector<std::string> SplitWindowsArguments(const std::string& arguments);

// Quotes one argument so that SplitWindowsCommandLine gives it back unchanged.
std::string QuoteWindowsArgument(const std::string& argument);

// The process command line as Windows reports it: the program path in double quotes, then
// each argument, quoted where needed, separated by spaces.
std::string JoinProcessCommandLine(int argc, const char* const* argv);

}  // namespace wyn
