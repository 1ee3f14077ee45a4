/*
 * Produces reference ciphertext by running openssl in a per-process temporary folder, converting
 * the byte order of plaintext, key and result with SwapWords and encoding the result with ToHex;
 * FromHex turns such text back into bytes.
 */
#include "tests/support/PortalCrypto.h"

#include <algorithm>
#include <unistd.h>

#include <filesystem>

#include "tests/support/TempDir.h"

namespace wyn::test {

std::string SwapWords(const std::string& bytes) {
  std::string out = bytes;
  // A trailing group shorter than 4 bytes is left as it is: "ABCDE" becomes "DCBAE".
  for (size_t i = 0; i + 4 <= out.size(); i += 4) std::reverse(out.begin() + i, out.begin() + i + 4);
  return out;
}

std::string ToHex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

std::string FromHex(const std::string& hex) {
  std::string bytes;
  // An odd last digit is ignored: "4142F" gives "AB".
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

std::string PortalEncrypt(const std::string& text, const std::string& keyText) {
  std::string plain = text;
  // Rounds up to whole 16-byte blocks: 20 bytes become 32, 16 stay 16, and empty text stays empty.
  plain.resize((plain.size() + 15) / 16 * 16, '\0');
  std::string key = keyText.substr(0, std::min<size_t>(16, keyText.size()));
  key.resize(16, '\0');
  const std::string dir = (std::filesystem::temp_directory_path() / ("wyn-seed-" + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(dir);
  WriteFile(dir + "/plain", SwapWords(plain));
  const int rc = RunCommand("openssl enc -seed-ecb -nopad -provider legacy -provider default -K " +
                            ToHex(SwapWords(key)) + " -in '" + dir + "/plain' -out '" + dir + "/cipher'");
  const std::string cipher = rc == 0 ? ReadFile(dir + "/cipher") : std::string();
  std::filesystem::remove_all(dir);
  // Anything but a full-length result counts as failure and gives empty text.
  return cipher.size() == plain.size() ? ToHex(SwapWords(cipher)) : std::string();
}

}  // namespace wyn::test
