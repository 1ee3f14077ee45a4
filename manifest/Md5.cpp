/*
 * Wraps an OpenSSL EVP MD5 context. Any failing step clears m_ok, and each later Update and
 * HexText then fails, so a digest comes out only when every step succeeded.
 */
#include "manifest/Md5.h"

#include <openssl/evp.h>

#include <cstdio>

namespace wyn {

void Md5::Free::operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }

Md5::Md5() : m_context(EVP_MD_CTX_new()) {
  m_ok = m_context && EVP_DigestInit_ex(m_context.get(), EVP_md5(), nullptr) == 1;
}

Md5::~Md5() = default;

bool Md5::Update(const void* data, size_t size) {
  m_ok = m_ok && EVP_DigestUpdate(m_context.get(), data, size) == 1;
  return m_ok;
}

std::string Md5::HexText() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  m_ok = m_ok && EVP_DigestFinal_ex(m_context.get(), digest, &length) == 1 && length == 16;
  if (!m_ok) return {};
  char text[33];
  for (unsigned i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
  // The context is finalized now, so a second HexText returns empty instead of finalizing again.
  m_ok = false;
  return std::string(text, 32);
}

std::string Md5::HexOf(std::string_view bytes) {
  Md5 md5;
  md5.Update(bytes.data(), bytes.size());
  return md5.HexText();
}

}  // namespace wyn
