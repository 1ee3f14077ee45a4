#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace wyn::minisign {

// Keys and signatures in minisign's format (Ed25519; a file signed through its BLAKE2b-512
// digest; a trusted comment signed together with the signature), so that publishers use the
// standard, packaged tool and keys they may already have. The cryptography is OpenSSL's.

using KeyId = std::array<uint8_t, 8>;

struct PublicKey {
  KeyId keyId{};
  std::array<uint8_t, 32> key{};
};

struct SecretKey {
  KeyId keyId{};
  std::array<uint8_t, 32> seed{};       // the Ed25519 private key
  std::array<uint8_t, 32> publicKey{};
};

struct Signature {
  bool prehashed = true;  // "ED": the file's BLAKE2b-512 is signed; "Ed": the file itself (older minisign)
  KeyId keyId{};
  std::array<uint8_t, 64> signature{};
  std::string trustedComment;            // the text after "trusted comment: "
  std::array<uint8_t, 64> globalSignature{};  // over signature and trusted comment
};

// The key ID as minisign prints it ("5AE6D590A17CF112").
std::string KeyIdText(const KeyId& id);

// A public key: the base64 line of a .pub file, or the whole file. False with why.
bool ParsePublicKey(std::string_view text, PublicKey& key, std::string* why = nullptr);
std::string FormatPublicKeyLine(const PublicKey& key);

// A secret key file as "minisign -G" writes it: unencrypted (-W) or protected by a password
// (scrypt, as minisign derives it: several seconds and up to 1 GiB of memory). False with why
// ("a password is needed", "the password is wrong", "not a minisign secret key").
bool IsEncryptedSecretKey(std::string_view fileText);
bool LoadSecretKey(std::string_view fileText, const std::string& password, SecretKey& key, std::string* why = nullptr);

// A signature file (".minisig", "release.sig"). False with why.
bool ParseSignature(std::string_view fileText, Signature& signature, std::string* why = nullptr);
std::string FormatSignature(const Signature& signature, const std::string& untrustedComment);

// Signs data (through its BLAKE2b-512) with a trusted comment of one line.
Signature Sign(const SecretKey& key, std::string_view data, const std::string& trustedComment);

enum class Verdict {
  Valid,
  OtherKey,         // signed by another key than the one trusted
  BadSignature,     // the key's, but the data are not what was signed
};
// The trusted comment is the key's own (its signature is checked together with the file's
// signature bytes; the file itself is not needed).
Verdict VerifyComment(const Signature& signature, const PublicKey& key);
// The data are what the key signed.
Verdict VerifyData(const Signature& signature, const PublicKey& key, std::string_view data);
// The file open at fd, from its start, is what the key signed: read a block at a time (a
// signature of its BLAKE2b-512, as minisign makes them), or mapped (one of the file itself,
// which older minisign made). BadSignature too when the file cannot be read.
Verdict VerifyFile(const Signature& signature, const PublicKey& key, int fd);

}  // namespace wyn::minisign
