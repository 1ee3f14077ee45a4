/*
 * Reads, writes, signs and checks minisign keys and signature files with OpenSSL's Ed25519 and
 * BLAKE2b-512. Each text file is split into lines the way minisign cuts them, and its base64 line
 * is decoded. Fixed offsets into those bytes then give the algorithm tag, key ID, and key or
 * signature. A signature holds two Ed25519 signatures: one of the data (or of their BLAKE2b-512
 * when prehashed), and a global one of those 64 signature bytes followed by the trusted comment.
 * VerifyComment checks the global one; VerifyData and VerifyFile check the data one.
 * Password-protected secret keys are opened by XORing their key part with an scrypt stream and
 * checking that the stored public half follows from the seed.
 */
#include "trust/Minisign.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/MappedFile.h"
#include "trust/Base64.h"

namespace wyn::minisign {

namespace {

// Keys and signatures start with a two-byte tag: "Ed" on keys and on signatures of the file
// itself, "ED" on prehashed signatures. A secret key's next two bytes name how its key part is
// protected.
constexpr char kEd[2] = {'E', 'd'};          // the algorithm of keys; of a signature of the file itself
constexpr char kPrehashed[2] = {'E', 'D'};   // a signature of the file's BLAKE2b-512
constexpr char kNoKdf[2] = {0, 0};           // a secret key without password
constexpr char kScrypt[2] = {'S', 'c'};
// Decoded lengths: the tag, an 8-byte key ID, then a 32-byte key or a 64-byte signature. A decoded
// line of any other length is refused.
constexpr size_t kPublicKeyBytes = 2 + 8 + 32;
constexpr size_t kSignatureBytes = 2 + 8 + 64;
// A secret key file's bytes: algorithms, the scrypt salt and limits, then the part that a
// password encrypts: key ID, the 64-byte Ed25519 secret key (seed and public key), checksum.
constexpr size_t kSaltOffset = 6, kSaltBytes = 32, kOpsOffset = 38, kMemOffset = 46, kKeynumOffset = 54;
// The key part is 104 bytes, so a secret key decodes to 54 + 104 = 158 bytes exactly.
constexpr size_t kKeynumBytes = 8 + 64 + 32;
constexpr size_t kSecretKeyBytes = kKeynumOffset + kKeynumBytes;

bool Refuse(std::string* why, const char* text) {
  if (why != nullptr) *why = text;
  return false;
}

// The lines of a file as minisign reads them: each ends at its line feed, and what it holds
// from its first carriage return on is not part of it (minisign cuts a line there), so a
// comment that ends in CRs reads the same each time it is read.
std::vector<std::string_view> Lines(std::string_view text) {
  // "a\r\nb\n" gives "a" and "b": a final line feed adds no empty line, while "a\n\nb" keeps the
  // empty middle line.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    line = line.substr(0, line.find('\r'));
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The first line that is not a comment: the base64 line of a key file.
std::string_view KeyLine(std::string_view text) {
  // Blank lines and untrusted comments are skipped, so a bare base64 line works as well as a whole
  // key file.
  for (std::string_view line : Lines(text)) {
    if (!line.empty() && line.rfind("untrusted comment:", 0) != 0) return line;
  }
  return {};
}

uint64_t ReadLe64(const std::string& bytes, size_t at) {
  uint64_t value = 0;
  // The byte at at+7 is shifted in first and ends up most significant. The callers read at 38 and
  // 46, inside the 158 bytes already checked.
  for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
  return value;
}

// Deleters for unique_ptr, so OpenSSL objects are freed on every return path.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// OpenSSL signs and verifies Ed25519 only in one shot, with no digest named at init, so the whole
// message goes to EVP_DigestVerify at once. Any failure to make the key or context counts as an
// invalid signature.
bool Ed25519Verify(const std::array<uint8_t, 32>& publicKey, const uint8_t* signature, std::string_view message) {
  std::unique_ptr<EVP_PKEY, PkeyFree> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  return key && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
         EVP_DigestVerify(ctx.get(), signature, 64, reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

// The key is built from the 32-byte seed alone; OpenSSL derives the public half itself.
std::array<uint8_t, 64> Ed25519Sign(const std::array<uint8_t, 32>& seed, std::string_view message) {
  std::array<uint8_t, 64> signature{};
  std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  size_t length = signature.size();
  if (key && ctx && EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1)
    EVP_DigestSign(ctx.get(), signature.data(), &length, reinterpret_cast<const unsigned char*>(message.data()),
                   message.size());
  return signature;
}

std::string Blake2b512(std::string_view data) {
  unsigned char digest[64];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_blake2b512(), nullptr);
  return std::string(reinterpret_cast<char*>(digest), length);
}

// What minisign signs for a signature of either kind.
std::string SignedMessage(const Signature& signature, std::string_view data) {
  // A prehashed signature covers the 64-byte digest, so that is the message handed to Ed25519.
  // Otherwise the data themselves are the message.
  return signature.prehashed ? Blake2b512(data) : std::string(data);
}

// scrypt's cost from the limits that libsodium (and so minisign) stores with a key.
void ScryptParameters(uint64_t opslimit, uint64_t memlimit, uint64_t& n, uint64_t& r, uint64_t& p) {
  // Example: opslimit 2^25 and memlimit 2^30. Since 2^25 is not below 2^30/32, the else branch
  // runs: maxN = 2^30/1024 = 2^20. The loop stops at nLog2 = 20, the first power above 2^19. maxrp
  // = (2^25/4)/2^20 = 8, so p = 1, and the result is n = 2^20, r = 8.
  if (opslimit < 32768) opslimit = 32768;
  r = 8;
  unsigned nLog2 = 1;
  // Example for this branch: opslimit 32768 and memlimit 2^25. 32768 is below 2^20, so maxN =
  // 32768/32 = 1024, the loop stops at nLog2 = 10, and n = 1024 with p = 1.
  if (opslimit < memlimit / 32) {
    p = 1;
    const uint64_t maxN = opslimit / (r * 4);
    for (; nLog2 < 63; ++nLog2) {
      if ((uint64_t{1} << nLog2) > maxN / 2) break;
    }
  } else {
    const uint64_t maxN = memlimit / (r * 128);
    for (; nLog2 < 63; ++nLog2) {
      if ((uint64_t{1} << nLog2) > maxN / 2) break;
    }
    uint64_t maxrp = (opslimit / 4) / (uint64_t{1} << nLog2);
    if (maxrp > 0x3fffffff) maxrp = 0x3fffffff;
    p = maxrp / r;
  }
  n = uint64_t{1} << nLog2;
}

}  // namespace

std::string KeyIdText(const KeyId& id) {
  // As minisign prints it: the ID as a little-endian number, in hex, without leading zeros.
  uint64_t value = 0;
  // Bytes are taken from last to first, so id[0] becomes the lowest byte. An ID whose first byte
  // is 1 and whose others are 0 prints as "1". The buffer holds 16 hex digits and the terminating
  // NUL.
  for (size_t i = id.size(); i-- > 0;) value = (value << 8) | id[i];
  char text[17];
  std::snprintf(text, sizeof text, "%" PRIX64, value);
  return text;
}

bool ParsePublicKey(std::string_view text, PublicKey& key, std::string* why) {
  std::string bytes;
  // Only a 42-byte decode tagged "Ed" is a public key: ID in bytes 2 to 9, key in bytes 10 to 41.
  if (!DecodeBase64(KeyLine(text), bytes) || bytes.size() != kPublicKeyBytes || std::memcmp(bytes.data(), kEd, 2) != 0)
    return Refuse(why, "not a minisign public key (the base64 line of its .pub file)");
  std::memcpy(key.keyId.data(), bytes.data() + 2, 8);
  std::memcpy(key.key.data(), bytes.data() + 10, 32);
  return true;
}

std::string FormatPublicKeyLine(const PublicKey& key) {
  // The inverse of ParsePublicKey, without any comment line.
  std::string bytes(kEd, 2);
  bytes.append(reinterpret_cast<const char*>(key.keyId.data()), 8);
  bytes.append(reinterpret_cast<const char*>(key.key.data()), 32);
  return EncodeBase64(bytes);
}

bool IsEncryptedSecretKey(std::string_view fileText) {
  std::string bytes;
  // Only the protection tag is looked at here. The algorithm tag and the password are checked when
  // the key is loaded.
  return DecodeBase64(KeyLine(fileText), bytes) && bytes.size() == kSecretKeyBytes && std::memcmp(bytes.data() + 2, kScrypt, 2) == 0;
}

bool LoadSecretKey(std::string_view fileText, const std::string& password, SecretKey& key, std::string* why) {
  std::string bytes;
  if (!DecodeBase64(KeyLine(fileText), bytes) || bytes.size() != kSecretKeyBytes || std::memcmp(bytes.data(), kEd, 2) != 0)
    return Refuse(why, "not a minisign secret key");
  // The key part is copied so that decryption works on the copy.
  std::string keynum = bytes.substr(kKeynumOffset, kKeynumBytes);
  if (std::memcmp(bytes.data() + 2, kScrypt, 2) == 0) {
    // An empty password is refused before scrypt runs, since scrypt can take seconds and a great
    // deal of memory.
    if (password.empty()) return Refuse(why, "the secret key is protected by a password, and none was given");
    uint64_t n = 0, r = 0, p = 0;
    ScryptParameters(ReadLe64(bytes, kOpsOffset), ReadLe64(bytes, kMemOffset), n, r, p);
    std::string stream(kKeynumBytes, '\0');
    // The memory limit given to OpenSSL covers scrypt's 128·r·(n+p+2) bytes with a mebibyte to
    // spare. For n = 2^20 and r = 8 that is about 1 GiB.
    const uint64_t memory = 128 * r * (n + p + 2) + (1 << 20);
    if (EVP_PBE_scrypt(password.data(), password.size(), reinterpret_cast<const unsigned char*>(bytes.data() + kSaltOffset),
                       kSaltBytes, n, r, p, memory, reinterpret_cast<unsigned char*>(stream.data()), stream.size()) != 1)
      return Refuse(why, "the secret key's password could not be applied (scrypt failed: too little memory?)");
    for (size_t i = 0; i < keynum.size(); ++i) keynum[i] = static_cast<char>(keynum[i] ^ stream[i]);
  } else if (std::memcmp(bytes.data() + 2, kNoKdf, 2) != 0) {
    return Refuse(why, "the secret key is protected in a way this program does not know");
  }
  // Decrypted layout: ID at 0, seed at 8 to 39, public half at 40 to 71. The 64-byte Ed25519
  // secret key is the seed followed by the public key.
  std::memcpy(key.keyId.data(), keynum.data(), 8);
  std::memcpy(key.seed.data(), keynum.data() + 8, 32);
  std::memcpy(key.publicKey.data(), keynum.data() + 40, 32);
  // The key's own public half must follow from its seed: otherwise the password was wrong.
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, key.seed.data(), key.seed.size()));
  std::array<uint8_t, 32> derived{};
  size_t length = derived.size();
  // This comparison also catches a damaged unprotected key, where no password is involved.
  if (!pkey || EVP_PKEY_get_raw_public_key(pkey.get(), derived.data(), &length) != 1 || derived != key.publicKey)
    return Refuse(why, password.empty() ? "the secret key is damaged" : "the password of the secret key is wrong");
  return true;
}

bool ParseSignature(std::string_view fileText, Signature& signature, std::string* why) {
  const std::vector<std::string_view> lines = Lines(fileText);
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (lines.size() < 4 || lines[0].rfind("untrusted comment:", 0) != 0 || lines[2].rfind(kTrusted, 0) != 0)
    return Refuse(why, "not a minisign signature");
  std::string bytes, global;
  if (!DecodeBase64(lines[1], bytes) || bytes.size() != kSignatureBytes || !DecodeBase64(lines[3], global) ||
      global.size() != 64)
    return Refuse(why, "not a minisign signature");
  // The tag alone decides which message VerifyData and VerifyFile rebuild.
  if (std::memcmp(bytes.data(), kPrehashed, 2) == 0) {
    signature.prehashed = true;
  } else if (std::memcmp(bytes.data(), kEd, 2) == 0) {
    signature.prehashed = false;
  } else {
    return Refuse(why, "a minisign signature of an algorithm this program does not know");
  }
  std::memcpy(signature.keyId.data(), bytes.data() + 2, 8);
  std::memcpy(signature.signature.data(), bytes.data() + 10, 64);
  // Lines has already cut the text at any CR, so the comment holds no line-end bytes.
  signature.trustedComment = std::string(lines[2].substr(kTrusted.size()));
  std::memcpy(signature.globalSignature.data(), global.data(), 64);
  return true;
}

std::string FormatSignature(const Signature& signature, const std::string& untrustedComment) {
  // Writes the four lines that ParseSignature reads back, with the tag chosen by prehashed.
  std::string bytes(signature.prehashed ? kPrehashed : kEd, 2);
  bytes.append(reinterpret_cast<const char*>(signature.keyId.data()), 8);
  bytes.append(reinterpret_cast<const char*>(signature.signature.data()), 64);
  return "untrusted comment: " + untrustedComment + "\n" + EncodeBase64(bytes) + "\ntrusted comment: " +
         signature.trustedComment + "\n" +
         EncodeBase64(std::string_view(reinterpret_cast<const char*>(signature.globalSignature.data()), 64)) + "\n";
}

Signature Sign(const SecretKey& key, std::string_view data, const std::string& trustedComment) {
  Signature signature;
  // Always prehashed, as minisign signs today. The global signature is made over the 64
  // data-signature bytes followed by the comment.
  signature.prehashed = true;
  signature.keyId = key.keyId;
  signature.signature = Ed25519Sign(key.seed, SignedMessage(signature, data));
  signature.trustedComment = trustedComment;
  const std::string global =
      std::string(reinterpret_cast<const char*>(signature.signature.data()), 64) + trustedComment;
  signature.globalSignature = Ed25519Sign(key.seed, global);
  return signature;
}

Verdict VerifyComment(const Signature& signature, const PublicKey& key) {
  // A different key ID gives OtherKey before any cryptography runs.
  if (signature.keyId != key.keyId) return Verdict::OtherKey;
  const std::string global =
      std::string(reinterpret_cast<const char*>(signature.signature.data()), 64) + signature.trustedComment;
  return Ed25519Verify(key.key, signature.globalSignature.data(), global) ? Verdict::Valid : Verdict::BadSignature;
}

Verdict VerifyData(const Signature& signature, const PublicKey& key, std::string_view data) {
  if (signature.keyId != key.keyId) return Verdict::OtherKey;
  return Ed25519Verify(key.key, signature.signature.data(), SignedMessage(signature, data)) ? Verdict::Valid
                                                                                           : Verdict::BadSignature;
}

Verdict VerifyFile(const Signature& signature, const PublicKey& key, int fd) {
  if (signature.keyId != key.keyId) return Verdict::OtherKey;
  // A signature of the file itself needs the whole file as one message, so the file is mapped from
  // its start after a seek.
  if (!signature.prehashed) {
    MappedFile file;
    if (::lseek(fd, 0, SEEK_SET) != 0 || !file.Map(fd)) return Verdict::BadSignature;
    return VerifyData(signature, key, std::string_view(file.data(), file.size()));
  }
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1) return Verdict::BadSignature;
  constexpr size_t kBlock = 1 << 16;
  auto buffer = std::make_unique<unsigned char[]>(kBlock);
  // pread reads from offset 0 in 64 KiB blocks without moving the descriptor's offset. A read of 0
  // bytes ends the loop at end of file; any read error gives BadSignature.
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buffer.get(), kBlock, at);
    if (n < 0) return Verdict::BadSignature;
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buffer.get(), static_cast<size_t>(n));
    at += n;
  }
  unsigned char digest[64];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &length);
  // The 64-byte digest is verified as the message, the same message SignedMessage builds in
  // memory.
  return Ed25519Verify(key.key, signature.signature.data(), std::string_view(reinterpret_cast<char*>(digest), length))
             ? Verdict::Valid
             : Verdict::BadSignature;
}

}  // namespace wyn::minisign
