#include "tools/cli/UsageError.h"

#include <cstdio>
#include <string>

namespace wyn::cli {

namespace {

// CLI11's words, said the way the tools' users know them.
std::string WhatWasWrong(const CLI::ParseError& error) {
  const std::string text = error.what();
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    const size_t colon = text.find(": ");
    const std::string extra = colon == std::string::npos ? text : text.substr(colon + 2);
    return (extra.rfind('-', 0) == 0 ? "unknown option " : "unexpected argument ") + extra;
  }
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
    // "--release is required" / "SOURCE is required"
    const std::string name = text.substr(0, text.find(' '));
    return "missing " + name + (name.rfind('-', 0) == 0 ? " TEXT" : "");
  }
  return text;
}

}  // namespace

int ReportUsageError(const CLI::App& app, const CLI::ParseError& error) {
  if (error.get_exit_code() == 0) {
    std::printf("%s", dynamic_cast<const CLI::CallForHelp*>(&error) != nullptr ? app.help().c_str()
                                                                               : (std::string(error.what()) + "\n").c_str());
    return 0;
  }
  std::fprintf(stderr, "%s: %s\n\n%s", app.get_name().c_str(), WhatWasWrong(error).c_str(), app.help().c_str());
  return kUsageExit;
}

}  // namespace wyn::cli
