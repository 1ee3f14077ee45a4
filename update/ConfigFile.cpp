/*
 * Reads a key=value text file line by line and hands each trimmed pair to onPair. It returns false
 * only when the path is missing, is a directory or cannot be opened. Blank lines, lines starting
 * with // and lines without '=' are passed over.
 */
#include "update/ConfigFile.h"

#include <sys/stat.h>

#include <fstream>

#include "platform/CText.h"

namespace wyn {

namespace {
constexpr size_t kLineMax = 1023;
}

bool ReadConfigFile(const std::string& path,
                    const std::function<void(const std::string&, const std::string&)>& onPair) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  for (std::string raw; std::getline(file, raw);) {
    // An over-long line is dropped whole rather than cut, so a truncated value is never passed on.
    if (raw.size() > kLineMax) continue;
    const std::string line = Trim(raw, "\r\n ");
    if (line.empty() || line.compare(0, 2, "//") == 0) continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    // The split is at the first '=', so "a = b=c" gives key "a" and value "b=c".
    onPair(Trim(std::string_view(line).substr(0, equals), " "), Trim(std::string_view(line).substr(equals + 1), " "));
  }
  return true;
}

}  // namespace wyn
