#include "trust/Base64.h"

#include <openssl/evp.h>

namespace wyn {

std::string EncodeBase64(std::string_view bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  text.resize(static_cast<size_t>(n));
  return text;
}

bool DecodeBase64(std::string_view text, std::string& bytes) {
  if (text.empty() || text.size() % 4 != 0) return false;
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return false;
  // The block decoder counts the padding as bytes: they are not.
  size_t padding = 0;
  if (text.back() == '=') ++padding;
  if (text[text.size() - 2] == '=') ++padding;
  if (static_cast<size_t>(n) < padding) return false;
  out.resize(static_cast<size_t>(n) - padding);
  // The block decoder passes over blanks around the text, takes '=' anywhere and ignores the
  // bits the last character carries beyond the bytes: only the one text that encodes these
  // bytes is base64.
  if (EncodeBase64(out) != text) return false;
  bytes = std::move(out);
  return true;
}

}  // namespace wyn
