/*
 * Splits and builds command lines by Windows rules. SplitWindowsCommandLine reads the program name
 * by its own simpler rule, then hands the rest to SplitArguments, which applies the quote and
 * backslash rules. QuoteWindowsArgument writes an argument so that those rules give it back, and
 * JoinProcessCommandLine uses it for every argument after argv[0].
 */
#include "platform/CommandLine.h"

namespace wyn {

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Appends the arguments of line from position i on.
void SplitArguments(const std::string& line, size_t i, std::vector<std::string>& args) {
  const size_t n = line.size();
  for (;;) {
    while (i < n && IsBlank(line[i])) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n && (quoted || !IsBlank(line[i]))) {
      // Backslashes matter only before a quote: 2n of them give n backslashes and the quote
      // toggles quoting, while 2n+1 give n and a literal quote. For example, a\\\"b (three
      // backslashes) becomes a\"b.
      if (line[i] == '\\') {
        size_t slashes = 0;
        while (i < n && line[i] == '\\') ++slashes, ++i;
        if (i < n && line[i] == '"') {
          arg.append(slashes / 2, '\\');
          if (slashes % 2 == 1) {
            arg += '"';
            ++i;
          }
        } else {
          // Backslashes not followed by a quote are kept as written, so C:\dir stays C:\dir.
          arg.append(slashes, '\\');
        }
      } else if (line[i] == '"') {
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          arg += '"';  // "" inside quotes stands for one quote
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg += line[i++];
      }
    }
    // An argument is pushed even when empty, so "" on its own gives one empty argument.
    args.push_back(arg);
  }
}

}  // namespace

std::vector<std::string> SplitWindowsCommandLine(const std::string& line) {
  std::vector<std::string> args;
  size_t i = 0;
  const size_t n = line.size();
  // The program name: no backslash rules, quotes only delimit.
  std::string program;
  // A quoted program name keeps backslashes as they are and skips its closing quote. Without a
  // closing quote it runs to the end of the line.
  if (i < n && line[i] == '"') {
    ++i;
    while (i < n && line[i] != '"') program += line[i++];
    if (i < n) ++i;
  } else {
    while (i < n && !IsBlank(line[i])) program += line[i++];
  }
  args.push_back(program);
  SplitArguments(line, i, args);
  return args;
}

std::vector<std::string> SplitWindowsArguments(const std::string& arguments) {
  std::vector<std::string> args;
  SplitArguments(arguments, 0, args);
  return args;
}

std::string QuoteWindowsArgument(const std::string& arg) {
  // An empty argument, or one holding a space, tab or quote, is quoted. Any other argument is
  // returned as it is, because its backslashes stand before no quote.
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string quoted = "\"";
  size_t slashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    if (c == '"') {
      // Backslashes before a quote are doubled and one more escapes the quote. For example, a\"
      // becomes "a\\\"", which splits back to a\".
      quoted.append(slashes * 2 + 1, '\\');
    } else {
      quoted.append(slashes, '\\');
    }
    slashes = 0;
    quoted += c;
  }
  quoted.append(slashes * 2, '\\');
  quoted += '"';
  return quoted;
}

std::string JoinProcessCommandLine(int argc, const char* const* argv) {
  // argv[0] is always quoted and never escaped, matching the program-name rule that has no
  // backslash handling; an argc of 0 gives "".
  std::string line = "\"";
  if (argc > 0) line += argv[0];
  line += '"';
  for (int i = 1; i < argc; ++i) {
    line += ' ';
    line += QuoteWindowsArgument(argv[i]);
  }
  return line;
}

}  // namespace wyn
