#pragma once

#include <CLI/CLI.hpp>

namespace wyn::cli {

// The exit code of a command line the tools cannot make sense of (sysexits' EX_USAGE).
inline constexpr int kUsageExit = 64;
// Parsing went through: the tool goes on.
inline constexpr int kParsed = -1;

// Gives the tools' help a plain look: no "REQUIRED" or constraint labels in the option list.
void StyleHelp(CLI::App& app);

// Parses the command line. --help and --version print to stdout and give 0; an option the
// tool does not know is named first, with the nearest known one ("unknown option --relase
// (did you mean --release?)"); anything else that is wrong is said in CLI11's words; either
// way one more line points at --help, and the result is kUsageExit. kParsed when the tool
// may go on.
int ParseOrExplain(CLI::App& app, int argc, char** argv);

// A usage error found by the tool itself after parsing: said like the others.
int ExplainUsage(const CLI::App& app, const std::string& what);

}  // namespace wyn::cli
