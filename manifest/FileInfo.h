#pragma once

#include <cstdint>
#include <string>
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

// An entry's line in a manifest (VerInfo.rec, the server's VerComp.dat, the record's journal):
// "name,digest,size" and CR LF, appended to text.
void AppendManifestLine(std::string& text, std::string_view name, std::string_view digest, int64_t size);
// One entry line without its line end into entry. Why it cannot be taken, or nullptr: a name or
// a digest too long to be stored, or a size that is not a plain decimal number of 64 bits (a
// negative or unreadable size would make every total that counts it wrong).
const char* ParseManifestLine(std::string_view line, FileInfo& entry);

// The digest of a file that failed verification; never a valid MD5 text.
constexpr const char* kWrongFormat = "WRONGFORMAT";

}  // namespace wyn
