#include "manifest/FileInfo.h"

#include <cstring>

namespace wyn {

namespace {
template <size_t N>
bool CopyField(char (&field)[N], std::string_view text) {
  if (text.size() > N - 1 || text.find('\0') != std::string_view::npos) return false;
  std::memcpy(field, text.data(), text.size());
  field[text.size()] = '\0';
  return true;
}
}  // namespace

bool FileInfo::SetName(std::string_view text) { return CopyField(name, text); }
bool FileInfo::SetDigest(std::string_view text) { return CopyField(digest, text); }

}  // namespace wyn
