/*
 * Checks a manifest name one segment at a time, splitting at '/' or '\', and refuses empty or
 * absolute names, drive prefixes and any ".." segment.
 */
#include "update/EntryName.h"

#include <cctype>

namespace wyn {

bool IsSafeEntryName(const std::string& name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) return false;
    // Past the last segment, start is size plus one, which ends the loop; a trailing separator
    // leaves one empty segment, which passes.
    start = end + 1;
  }
  return true;
}

}  // namespace wyn
