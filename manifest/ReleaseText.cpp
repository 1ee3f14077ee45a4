/*
 * Takes a release from a version file's text and writes a release back with a CR LF end.
 */
#include "manifest/ReleaseText.h"

namespace wyn {

std::string FirstLineOf(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return std::string(line);
}

std::string VersionFileText(const std::string& release) { return release + "\r\n"; }

}  // namespace wyn
