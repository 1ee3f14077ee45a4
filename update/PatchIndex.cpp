/*
 * Writes and reads the patch index text, which is a first line followed by one
 * "from,to,patch_bytes,whole_bytes" line per patch, held in a map keyed by the digest pair.
 * FormatPatchIndex writes CRLF lines in the map's key order. ParsePatchIndex accepts LF or CRLF
 * endings, refuses text whose first line differs, and skips lines that do not read.
 */
#include "update/PatchIndex.h"

#include <vector>

#include "platform/CText.h"

namespace wyn {

namespace {
constexpr const char* kFirstLine = "wyn-patches";

// Only 32 lowercase hex characters pass, so a line with uppercase digests is dropped.
bool IsDigest(const std::string& text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}
}  // namespace

std::string PatchPath(const std::string& fromDigest, const std::string& toDigest) {
  return ".wyn/patches/" + fromDigest + "-" + toDigest + ".zst";
}

std::string FormatPatchIndex(const PatchIndex& index) {
  std::string text = std::string(kFirstLine) + "\r\n";
  for (const auto& [digests, info] : index)
    text += digests.first + "," + digests.second + "," + std::to_string(info.patchBytes) + "," +
            std::to_string(info.wholeBytes) + "\r\n";
  return text;
}

bool ParsePatchIndex(const std::string& text, PatchIndex& index) {
  size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // One trailing \r is removed so that CRLF and LF lines compare alike.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (first) {
      if (line != kFirstLine) return false;
      first = false;
      continue;
    }
    std::vector<std::string> fields;
    for (size_t from = 0;;) {
      const size_t comma = line.find(',', from);
      // A trailing comma adds an empty fifth field, so "a,b,1,2," fails the count of four and is
      // skipped.
      fields.push_back(line.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    PatchInfo info;
    if (fields.size() != 4 || !IsDigest(fields[0]) || !IsDigest(fields[1]) || !ParseDecimal(fields[2], info.patchBytes) ||
        !ParseDecimal(fields[3], info.wholeBytes))
      continue;
    // Entries are added to whatever the map already holds, and a repeated digest pair keeps the
    // later line's sizes.
    index[{fields[0], fields[1]}] = info;
  }
  // Empty text never sets first to false, so it reads as no index.
  return !first;
}

}  // namespace wyn
