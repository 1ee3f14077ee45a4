#include "tools/cli/UsageError.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/ConfigFile.h"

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

// The option a command-line word names, or nullptr.
const CLI::Option* OptionNamed(const CLI::App& app, const std::string& word) {
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) {
      if (word == "--" + name) return option;
    }
    for (const std::string& name : option->get_snames()) {
      if (word == "-" + name) return option;
    }
  }
  return nullptr;
}

// The first option word of the command line that names no option of the tool; empty when
// every one does. Values of options that take one are not looked at.
std::string FirstUnknownOption(const CLI::App& app, int argc, char** argv, std::vector<std::string>& known) {
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) known.push_back("--" + name);
    for (const std::string& name : option->get_snames()) known.push_back("-" + name);
  }
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") break;  // only operands follow
    if (arg.size() < 2 || arg[0] != '-') continue;
    const std::string word = arg.substr(0, arg.find('='));
    if (word.rfind("--", 0) == 0) {
      const CLI::Option* option = OptionNamed(app, word);
      if (option == nullptr) return word;
      if (option->get_items_expected_min() > 0 && word.size() == arg.size()) ++i;  // its value
      continue;
    }
    // Short options, perhaps several in one word ("-nv").
    for (size_t k = 1; k < arg.size(); ++k) {
      const CLI::Option* option = OptionNamed(app, std::string("-") + arg[k]);
      if (option == nullptr) return std::string("-") + arg[k];
      if (option->get_items_expected_min() > 0) {
        if (k + 1 == arg.size()) ++i;
        break;
      }
    }
  }
  return {};
}

}  // namespace

void StyleHelp(CLI::App& app) {
  app.get_formatter()->label("REQUIRED", "");
  app.get_formatter()->column_width(26);
}

int ExplainUsage(const CLI::App& app, const std::string& what) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", app.get_name().c_str(), what.c_str(),
               app.get_name().c_str());
  return kUsageExit;
}

int ParseOrExplain(CLI::App& app, int argc, char** argv) {
  std::vector<std::string> known;
  const std::string unknown = FirstUnknownOption(app, argc, argv, known);
  if (!unknown.empty()) {
    // A one-letter option has too many neighbours for a guess to help.
    const std::string nearest = unknown.rfind("--", 0) == 0 ? NearestWord(unknown, known) : std::string();
    return ExplainUsage(app, "unknown option " + unknown + (nearest.empty() ? "" : " (did you mean " + nearest + "?)"));
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) {
      std::printf("%s", dynamic_cast<const CLI::CallForHelp*>(&error) != nullptr
                            ? app.help().c_str()
                            : (std::string(error.what()) + "\n").c_str());
      return 0;
    }
    return ExplainUsage(app, WhatWasWrong(error));
  }
  return kParsed;
}

}  // namespace wyn::cli
