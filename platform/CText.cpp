/*
 * Parses C-style text without a locale. The integer readers clamp out-of-range values to the
 * type's limits instead of overflowing. It also has a strict decimal parser, trimming, and the
 * escaping of control bytes for display.
 */
#include "platform/CText.h"

#include <cstdio>
#include <limits>
#include <type_traits>

namespace wyn {

bool IsCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

namespace {

// Leading white space, an optional sign, decimal digits; the magnitude saturates at limit.
template <typename T>
T ReadInteger(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  using Magnitude = std::make_unsigned_t<T>;
  // limit is the magnitude of the type's minimum: 2147483648 for int32_t.
  constexpr Magnitude limit = Magnitude(std::numeric_limits<T>::max()) + 1;
  Magnitude value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const Magnitude digit = static_cast<Magnitude>(text[i] - '0');
    // Once value > (limit - digit) / 10, the next step would pass limit, so value is pinned there
    // and stays. "99999999999" read as int32_t gives 2147483647.
    value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
  }
  // "-2147483648" reaches exactly limit and returns the minimum; any smaller magnitude fits T
  // before it is negated.
  if (negative) return value == limit ? std::numeric_limits<T>::min() : -static_cast<T>(value);
  return value >= limit ? std::numeric_limits<T>::max() : static_cast<T>(value);
}

}  // namespace

int32_t AtoiLike(std::string_view text) { return ReadInteger<int32_t>(text); }
int64_t AtollLike(std::string_view text) { return ReadInteger<int64_t>(text); }

// Takes digits only, with no sign or blanks. Empty text, any other character, or a value above the
// int64_t maximum returns false and leaves value untouched.
bool ParseDecimal(std::string_view text, int64_t& value) {
  if (text.empty()) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (v > (static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - digit) / 10) return false;
    v = v * 10 + digit;
  }
  value = static_cast<int64_t>(v);
  return true;
}

std::string Trim(std::string_view text, std::string_view characters) {
  const size_t first = text.find_first_not_of(characters);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(characters);
  // Trim(" ab ", " ") gives "ab"; text made only of the given characters gives an empty string.
  return std::string(text.substr(first, last - first + 1));
}

std::string WithControlsEscaped(std::string_view text, std::string_view keep) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // keep names control characters that pass through, such as "\n". Bytes 0x80 and above are
    // copied unchanged, and 0x1B becomes "\x1B".
    if ((byte < 0x20 || byte == 0x7f) && keep.find(c) == std::string_view::npos) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace wyn
