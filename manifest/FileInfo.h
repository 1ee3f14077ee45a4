#pragma once

#include <cstdint>
#include <string_view>

namespace wyn {

// One manifest entry: a fixed-size record copied by value.
struct FileInfo {
  static constexpr size_t kNameMax = 254;   // characters, without the terminator
  static constexpr size_t kDigestMax = 32;

  char name[kNameMax + 1] = {};
  char digest[kDigestMax + 1] = {};
  int64_t size = 0;  // bytes; the manifest writes it as decimal text
  bool valid = false;

  // Set a field; false (field left unchanged) when the text does not fit.
  bool SetName(std::string_view text);
  bool SetDigest(std::string_view text);
};

// The digest of a file that failed verification; never a valid MD5 text.
constexpr const char* kWrongFormat = "WRONGFORMAT";

}  // namespace wyn
