#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trust/Minisign.h"

namespace wyn {

// The release keys a publisher's root key vouches for, so that release keys can be rotated
// and revoked without touching any player's Update.cfg, which trusts the root alone (kept
// offline). run_dest/release.keys holds the list:
//   wyn-keys
//   key <a release key: the base64 line of its minisign .pub file>      (one line per key)
//   root <the root that succeeds the one that signed this list>        (when the root moves on)
// and run_dest/release.keys.sig is the root's minisign signature of it, with the statement
//   wyn-keys counter=N timestamp=T expires=E
// as its trusted comment (N never goes back; E: seconds since 1970, 0 for never). A list
// that names a successor is also kept as run_dest/release.keys-<ID> (with .sig), ID being the
// key ID of the root that signed it, so that an installation that missed the handover finds
// its way from the root it knows to the root of today.
constexpr const char* kKeyListFile = "release.keys";
constexpr const char* kKeyListSignatureSuffix = ".sig";

struct KeyList {
  std::vector<minisign::PublicKey> keys;
  std::optional<minisign::PublicKey> successor;

  const minisign::PublicKey* Find(const minisign::KeyId& id) const;
};

struct KeyListStatement {
  uint64_t counter = 0;
  int64_t timestamp = 0;
  int64_t expires = 0;  // 0: never
};

std::string FormatKeyList(const KeyList& list);
// False (with why: "not a key list (...)") for text that is not a key list.
bool ParseKeyList(std::string_view text, KeyList& list, std::string* why = nullptr);

std::string FormatKeyListStatement(const KeyListStatement& statement);
bool ParseKeyListStatement(std::string_view comment, KeyListStatement& statement);

// Where the list a root handed on with is kept, below run_dest/.
std::string HandoverListName(const minisign::KeyId& signer);

}  // namespace wyn
