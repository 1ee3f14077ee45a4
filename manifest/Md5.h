#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace wyn {

// An MD5 computation (RFC 1321) fed piece by piece; the text form is the one manifests store.
class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  bool Update(const void* data, size_t size);
  // 32 lower-case hex digits; empty when the computation failed. Ends the computation.
  std::string HexText();
  // The text form of the digest of bytes held whole.
  static std::string HexOf(std::string_view bytes);

 private:
  struct Free {
    void operator()(EVP_MD_CTX* context) const;
  };
  std::unique_ptr<EVP_MD_CTX, Free> m_context;
  bool m_ok = false;
};

}  // namespace wyn
