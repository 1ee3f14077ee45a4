/*
 * Turns a hex text into plain text. Each 32 digits are read as a 16-byte block and decrypted with
 * SEED subkeys expanded from a zero-padded 16-byte key. Each block is cut at its first zero byte,
 * then the pieces are joined and trailing spaces removed.
 */
#include "login/HexText.h"

#include <algorithm>
#include <cstring>

#include "login/Seed.h"

namespace wyn {

namespace {
constexpr size_t kBlockDigits = 32;
constexpr size_t kKeyTextMax = 1023;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

int ParseHex(const char* text) {
  int value = 0;
  for (; *text != '\0' && HexDigit(*text) >= 0; ++text) value = value * 16 + HexDigit(*text);
  return value;
}

int TrimTrailingSpaces(char* text) {
  if (text == nullptr) return -1;
  size_t length = std::strlen(text);
  while (length > 0 && text[length - 1] == ' ') text[--length] = '\0';
  return static_cast<int>(length);
}

int DecryptHexText(const std::string& hexText, const std::string& keyText, std::string& out) {
  out.clear();
  if (hexText.size() % kBlockDigits != 0) return -1;

  uint8_t key[16] = {};
  std::memcpy(key, keyText.data(), std::min({keyText.size(), kKeyTextMax, sizeof key}));
  SeedSubkeys subkeys;
  SeedExpandKey(key, subkeys);

  std::string text;
  for (size_t group = 0; group < hexText.size(); group += kBlockDigits) {
    uint8_t block[16] = {};
    for (size_t j = 0; j < 16; ++j) {
      // Each pair is parsed on its own, so a bad digit affects only its own byte: "4g" gives 4 and
      // "g4" gives 0.
      const char pair[3] = {hexText[group + 2 * j], hexText[group + 2 * j + 1], '\0'};
      block[j] = static_cast<uint8_t>(ParseHex(pair));
    }
    SeedDecryptBlock(block, subkeys);
    const void* zero = std::memchr(block, 0, sizeof block);
    const size_t used = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - block) : sizeof block;
    text.append(reinterpret_cast<const char*>(block), used);
  }
  // The blocks add no zero bytes, so this terminator is the only one until trimming writes more
  // over trailing spaces; c_str then yields the trimmed text.
  text.push_back('\0');
  TrimTrailingSpaces(text.data());
  out.assign(text.c_str());
  return 0;
}

}  // namespace wyn
