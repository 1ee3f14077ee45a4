/*
 * Writes and reads the patch index, in which each entry maps a pair of content digests (from, to)
 * to the patch's size and the whole file's size. Each entry is one comma-separated line after a
 * fixed first line, and FormatPatchIndex writes what ParsePatchIndex accepts. PatchPath names the
 * patch file by the same pair.
 */
#include "delta/PatchIndex.h"

#include <vector>

#include "platform/CText.h"

namespace wyn {

namespace {

bool IsDigest(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    // Only lowercase hex digits count, so a digest written in capitals makes its whole line
    // unreadable.
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

std::string PatchPath(const std::string& fromDigest, const std::string& toDigest) {
  return std::string(kPatchFolder) + "/" + fromDigest + "-" + toDigest + ".zst";
}

std::string FormatPatchIndex(const PatchIndex& index) {
  std::string text = std::string(kPatchIndexFirstLine) + "\r\n";
  for (const auto& [digests, info] : index)
    text += digests.first + "," + digests.second + "," + std::to_string(info.patchBytes) + "," +
            std::to_string(info.wholeBytes) + "\r\n";
  return text;
}

bool ParsePatchLine(std::string_view line, std::pair<std::string, std::string>& digests, PatchInfo& info) {
  std::string_view fields[4];
  size_t count = 0;
  // At most four fields are split off: "from,to,12,34" fills all four and ends at npos. A fourth
  // comma would start a fifth field and refuses the line, and fewer than three commas leave count
  // below 4.
  for (size_t from = 0; count < 4;) {
    const size_t comma = line.find(',', from);
    fields[count++] = line.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from);
    if (comma == std::string_view::npos) break;
    from = comma + 1;
    if (count == 4) return false;  // a fifth field
  }
  if (count != 4 || !IsDigest(fields[0]) || !IsDigest(fields[1]) || !ParseDecimal(fields[2], info.patchBytes) ||
      !ParseDecimal(fields[3], info.wholeBytes))
    return false;
  digests = {std::string(fields[0]), std::string(fields[1])};
  return true;
}

bool ParsePatchIndex(const std::string& text, PatchIndex& index) {
  size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line = std::string_view(text).substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      if (line != kPatchIndexFirstLine) return false;
      first = false;
      continue;
    }
    std::pair<std::string, std::string> digests;
    PatchInfo info;
    // A later line for the same pair replaces the earlier one; unreadable lines, empty ones
    // included, are skipped.
    if (ParsePatchLine(line, digests, info)) index[digests] = info;
  }
  // An empty text never reaches the first-line check and is refused.
  return !first;
}

}  // namespace wyn
