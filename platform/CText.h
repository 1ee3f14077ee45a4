#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace wyn {

// The C library's integer reading (atoi/atol): leading white space, an optional sign, then
// decimal digits up to the first other character; 0 without digits. Values beyond 32 bits
// saturate instead of overflowing.
int32_t AtoiLike(std::string_view text);
// The same reading into 64 bits (saturating beyond them): sizes of files of 2 GiB and more.
int64_t AtollLike(std::string_view text);

// A plain decimal number: one or more digits and nothing else, that fits in 64 bits.
bool ParseDecimal(std::string_view text, int64_t& value);
inline bool IsDecimal(std::string_view text) {
  int64_t value = 0;
  return ParseDecimal(text, value);
}

// Removes the given characters from both ends.
std::string Trim(std::string_view text, std::string_view characters);

bool IsCSpace(char c);

// Text from outside (a server's reply, a setting) as it may be shown: each control character
// (a NUL would end a message where it stands; ESC would drive the terminal) written as \xNN.
// keep names characters left as they are (a line break of the caller's own).
std::string WithControlsEscaped(std::string_view text, std::string_view keep = {});

}  // namespace wyn
