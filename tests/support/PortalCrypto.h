#pragma once

#include <string>

namespace wyn::test {

// Encrypts text as a partner portal does, with an independent SEED implementation (the
// openssl command line): the text padded with zero bytes to whole blocks, the key text's
// first 16 bytes as key, every 32-bit word in the portal's byte order. Returns upper-case
// hex text, or empty when openssl could not do it.
std::string PortalEncrypt(const std::string& text, const std::string& keyText);

// Reverses the bytes inside each 4-byte group.
std::string SwapWords(const std::string& bytes);

std::string ToHex(const std::string& bytes);
std::string FromHex(const std::string& hex);

}  // namespace wyn::test
