#pragma once

#include <CLI/CLI.hpp>

namespace wyn::cli {

// The exit code of a command line the tools cannot make sense of.
inline constexpr int kUsageExit = 2;

// Ends a parse that CLI11 stopped: --help and --version print to stdout and give 0; anything
// else says what was wrong on stderr, then how the tool is used, and gives kUsageExit.
int ReportUsageError(const CLI::App& app, const CLI::ParseError& error);

}  // namespace wyn::cli
