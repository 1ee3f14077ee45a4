/*
 * Turns the raw process command line into the game command line and splits fields out of text.
 * SplitFields serves both the partner-code parse and the hand-off blob.
 */
#include "app/StartupCommandLine.h"

#include "platform/CText.h"

namespace wyn {

namespace {
constexpr const char* kLoginSwitch = "/login:";
constexpr const char* kWhiteSpace = " \t\r\n\v\f";
}  // namespace

std::string NormalizeCommandLine(const std::string& line) {
  std::string text = line;
  if (text.size() >= 2) {
    // Searching from index 1 skips an opening quote at index 0: `"wyn" /login:1001` becomes
    // `/login:1001` after the trim.
    const size_t quote = text.find('"', 1);
    if (quote != std::string::npos) text = text.substr(quote + 1);
  }
  return Trim(text, kWhiteSpace);
}

int SplitFields(const std::string& text, std::vector<std::string>& fields, int count, char separator) {
  // The vector is grown when it is short, but never shrunk.
  if (static_cast<int>(fields.size()) < count) fields.resize(static_cast<size_t>(count));
  int filled = 0;
  size_t position = 0;
  for (;;) {
    const size_t found = text.find(separator, position);
    if (found == std::string::npos) {
      fields[static_cast<size_t>(filled)] = text.substr(position);
      return filled + 1;
    }
    fields[static_cast<size_t>(filled)] = text.substr(position, found - position);
    ++filled;
    // All separators after this one are skipped, so a trailing one adds no field: "a,b," with
    // count 5 returns 2.
    const size_t next = text.find_first_not_of(separator, found);
    // Once count fields are filled, the rest of the text is dropped.
    if (next == std::string::npos || filled == count) return filled;
    position = next;
  }
}

int PartnerCodeOfSwitch(const std::string& commandLine) {
  const size_t at = commandLine.find(kLoginSwitch);
  if (at == std::string::npos) return 0;
  std::vector<std::string> fields(1);
  // The text after the switch up to the first '&': "/login:1001&x" gives "1001", which gives 1001.
  SplitFields(commandLine.substr(at + std::char_traits<char>::length(kLoginSwitch)), fields, 1, '&');
  return AtoiLike(fields[0]);
}

}  // namespace wyn
