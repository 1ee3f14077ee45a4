/*
 * Decides whether a manifest entry name may be applied. The checks run in order: leading separator
 * or drive, control characters, segment by segment, then the top-level name. The first check that
 * fails gives the reason.
 */
#include "manifest/EntryName.h"

#include <array>
#include <cctype>

namespace wyn {

namespace {

constexpr std::array<std::string_view, 9> kOwnFiles = {
    "VerInfo.rec", "ver.rec", "ver", "VerComp.dat", "_TempData", "ulog.txt", "Update.dat", "wyn_d", ".wyn",
};

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

}  // namespace

bool IsOwnFileName(std::string_view name) {
  for (std::string_view own : kOwnFiles) {
    if (name == own) return true;
  }
  return false;
}

const char* EntryNameProblem(const std::string& name) {
  constexpr const char* kLeaves = "the name leaves the installation directory";
  if (name.empty() || name[0] == '/' || name[0] == '\\') return kLeaves;
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) return kLeaves;
  for (unsigned char c : name) {
    if (IsControl(c)) return "the name holds a control character";
  }
  bool emptyOrDot = false;
  size_t start = 0;
  // Running while start equals the size makes a trailing separator yield a last empty segment, so
  // "a/" is refused for an empty part.
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    const std::string_view segment = std::string_view(name).substr(start, end - start);
    // A ".." segment returns at once, while an empty or "." segment is only noted, so a name with
    // both reports leaving the directory.
    if (segment == "..") return kLeaves;
    if (segment.empty() || segment == ".") emptyOrDot = true;
    start = end + 1;
  }
  if (emptyOrDot) return "the name has an empty or \".\" part";
  // Only the part before the first '/' is compared, exactly and case-sensitively: "ver/x" is
  // refused, "sub/ver" is not.
  if (IsOwnFileName(std::string_view(name).substr(0, name.find('/')))) return "the name is one of the launcher's own files";
  return nullptr;
}

}  // namespace wyn
