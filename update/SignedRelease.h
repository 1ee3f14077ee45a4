#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "trust/Minisign.h"
#include "trust/ReleaseStatement.h"

namespace wyn {

// The publisher's signature of a release, which the version check asks for when Update.cfg
// names a release_key: run_dest/release.sig signs run_dest/VerComp.dat as served, and its
// trusted comment states the release (its text, a counter, an expiry). A mirror can then
// neither install anything the publisher did not sign, nor mix releases, nor serve an older
// one again, nor (with an expiry) keep players on one forever.
class SignedRelease {
 public:
  explicit SignedRelease(const minisign::PublicKey& key) : m_key(key) {}

  // release.sig's text may be trusted for the release the server offers (the first line of
  // its ver): its statement is the key's, names that release, is not older than the release
  // this installation accepted last, and has not expired. Empty when it may; else why not.
  std::string CheckStatement(std::string_view signatureText, const std::string& serverRelease, uint64_t accepted,
                             int64_t now);
  // The manifest's bytes, as served, are the ones signed. Empty, or why not.
  std::string CheckManifest(std::string_view bytes) const;

  uint64_t Counter() const { return m_statement.counter; }

 private:
  minisign::PublicKey m_key;
  minisign::Signature m_signature;
  ReleaseStatement m_statement;
};

}  // namespace wyn
