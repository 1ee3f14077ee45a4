/*
 * Reads key=value settings line by line, passing each pair and its line number to onPair and each
 * over-long line to onLongLine. NearestWord picks the closest candidate by edit distance, within a
 * limit that grows with the word's length.
 */
#include "platform/ConfigFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "platform/CText.h"

namespace wyn {

namespace {
constexpr size_t kLineMax = 1023;
}

bool ReadConfigFile(const std::string& path,
                    const std::function<void(const std::string&, const std::string&, int)>& onPair,
                    const std::function<void(int, const std::string&)>& onLongLine) {
  struct stat st {};
  // The stat check makes a directory return false instead of being read as a file without lines.
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  int number = 0;
  for (std::string raw; std::getline(file, raw);) {
    ++number;
    // Only the first 1023 characters are looked at for the key, so a 2000-character line "Url=..."
    // reports the key "Url". The length is measured before trimming, so a trailing CR counts.
    if (raw.size() > kLineMax) {
      const std::string start = Trim(std::string_view(raw).substr(0, kLineMax), "\r\n ");
      const size_t equals = start.find('=');
      // The comment test runs after trimming, so "  //x=1" is still a comment and reports an empty
      // key.
      const bool comment = start.compare(0, 2, "//") == 0;
      if (onLongLine)
        onLongLine(number, comment || equals == std::string::npos ? std::string()
                                                                 : Trim(std::string_view(start).substr(0, equals), " "));
      continue;
    }
    const std::string line = Trim(raw, "\r\n ");
    if (line.empty() || line.compare(0, 2, "//") == 0) continue;
    const size_t equals = line.find('=');
    // Lines without "=" are skipped silently; "=x" gives an empty key.
    if (equals == std::string::npos) continue;
    onPair(Trim(std::string_view(line).substr(0, equals), " "), Trim(std::string_view(line).substr(equals + 1), " "),
           number);
  }
  return true;
}

std::string NearestWord(const std::string& word, const std::vector<std::string>& words) {
  std::string nearest;
  // The distance must stay below max(2, size/3)+1: at most 2 for words of up to 8 letters, at most
  // 3 for 9 to 11 letters.
  size_t best = std::max<size_t>(2, word.size() / 3) + 1;  // more changes than that: no slip
  for (const std::string& candidate : words) {
    // Edit distance, one row at a time.
    std::vector<size_t> row(candidate.size() + 1);
    for (size_t j = 0; j <= candidate.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= word.size(); ++i) {
      size_t diagonal = row[0];
      row[0] = i;
      for (size_t j = 1; j <= candidate.size(); ++j) {
        const size_t above = row[j];
        // row[j] still holds the previous row's value (a deletion), row[j-1] the current row's
        // value (an insertion), and diagonal the previous row's j-1 (a match or substitution).
        row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (word[i - 1] == candidate[j - 1] ? 0 : 1)});
        diagonal = above;
      }
    }
    // The test is strict, so on a tie the earlier candidate wins. An exact match (distance 0) is
    // returned too.
    if (row[candidate.size()] < best) {
      best = row[candidate.size()];
      nearest = candidate;
    }
  }
  return nearest;
}

}  // namespace wyn
