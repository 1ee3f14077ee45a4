/*
 * Converts manifest entries between text lines and the fixed-size FileInfo record. A line is split
 * at its first two commas into name, digest and size, and each field is copied only when it fits
 * its array. Entries are written back as name, digest and size ending in CR LF.
 */
#include "manifest/FileInfo.h"

#include <cstring>

#include "platform/CText.h"

namespace wyn {

namespace {
template <size_t N>
bool CopyField(char (&field)[N], std::string_view text) {
  // Text of exactly N-1 characters fits; an embedded NUL is refused because the stored C string
  // would end early and name something else.
  if (text.size() > N - 1 || text.find('\0') != std::string_view::npos) return false;
  std::memcpy(field, text.data(), text.size());
  field[text.size()] = '\0';
  return true;
}
}  // namespace

bool FileInfo::SetName(std::string_view text) { return CopyField(name, text); }
bool FileInfo::SetDigest(std::string_view text) { return CopyField(digest, text); }

void AppendManifestLine(std::string& text, std::string_view name, std::string_view digest, int64_t size) {
  text.append(name).append(",").append(digest).append(",").append(std::to_string(size)).append("\r\n");
}

namespace {
// The text before the first comma, and the text after it; without a comma both are the
// whole text.
void SplitAtComma(std::string_view text, std::string_view& field, std::string_view& rest) {
  const size_t comma = text.find(',');
  // Without a comma both outputs are the whole text: "abc" gives name, digest and size text "abc",
  // and the size then fails.
  if (comma == std::string_view::npos) {
    field = rest = text;
  } else {
    field = text.substr(0, comma);
    rest = text.substr(comma + 1);
  }
}
}  // namespace

const char* ParseManifestLine(std::string_view line, FileInfo& entry) {
  std::string_view name, rest, digest, sizeText;
  SplitAtComma(line, name, rest);
  // Commas after the second stay in the size text: "a,b,1,2" has size text "1,2".
  SplitAtComma(rest, digest, sizeText);
  if (!entry.SetName(name)) return "the name is too long";
  if (!entry.SetDigest(digest)) return "the digest is too long";
  int64_t size = 0;
  // On a refused size, entry keeps the name and digest already set, and valid is left as it was.
  if (!ParseDecimal(sizeText, size)) return "the size is not a number of bytes";
  entry.size = size;
  entry.valid = true;
  return nullptr;
}

}  // namespace wyn
