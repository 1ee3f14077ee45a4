/*
 * Checks a release signature in steps and returns the first reason for refusal, or an empty
 * string. CheckStatement parses release.sig into m_signature, verifies its trusted comment against
 * m_key, then compares the parsed statement's release text, counter and expiry. CheckManifest
 * reuses the stored m_signature, so it needs CheckStatement to have parsed one first.
 */
#include "update/SignedRelease.h"

namespace wyn {

std::string SignedRelease::CheckStatement(std::string_view signatureText, const std::string& serverRelease,
                                          uint64_t accepted, int64_t now) {
  std::string why;
  if (!minisign::ParseSignature(signatureText, m_signature, &why)) return "run_dest/release.sig is " + why;
  switch (minisign::VerifyComment(m_signature, m_key)) {
    case minisign::Verdict::OtherKey:
      return "the release is signed by another key (key ID " + minisign::KeyIdText(m_signature.keyId) +
             "; release_key is key " + minisign::KeyIdText(m_key.keyId) + ")";
    case minisign::Verdict::BadSignature: return "the signature of the release statement is not valid";
    case minisign::Verdict::Valid: break;
  }
  if (!ParseStatement(m_signature.trustedComment, m_statement, &why)) return why;
  if (m_statement.release != serverRelease)
    return "the signed release \"" + m_statement.release + "\" is not the one the server offers (\"" + serverRelease +
           "\" in run_dest/ver)";
  // An equal counter passes, so the accepted release may be installed again: with 7 accepted, a
  // statement counting 7 is taken and one counting 6 refused.
  if (m_statement.counter < accepted)
    return "the release is older than the one installed (its statement counts " + std::to_string(m_statement.counter) +
           ", this installation accepted " + std::to_string(accepted) + ")";
  // An expiry of 0 means the statement never expires; a time equal to the expiry still passes.
  if (m_statement.expires != 0 && now > m_statement.expires)
    return "the release statement expired on " + UtcText(m_statement.expires);
  return {};
}

std::string SignedRelease::CheckManifest(std::string_view bytes) const {
  if (minisign::VerifyData(m_signature, m_key, bytes) != minisign::Verdict::Valid)
    return "run_dest/VerComp.dat is not the manifest the release's signature signs";
  return {};
}

}  // namespace wyn
