#pragma once

#include <string>

namespace wyn {

// The value of the hexadecimal digits at the start of the text (0 when it starts with none).
int ParseHex(const char* text);

// Removes trailing space characters (0x20 only) in place; the remaining length, or -1 for
// a null text.
int TrimTrailingSpaces(char* text);

// Decrypts a hex text (32 hex digits per 16-byte SEED block) with the first 16 bytes of
// keyText (zero bytes after its end). Each block contributes its bytes up to its first zero
// byte; trailing spaces of the whole are removed. 0 on success, -1 when the length of the
// hex text is not a multiple of 32 (out is then empty). A key text is used up to 1023
// characters.
int DecryptHexText(const std::string& hexText, const std::string& keyText, std::string& out);

}  // namespace wyn
