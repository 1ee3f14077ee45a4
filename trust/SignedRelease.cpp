/*
 * Checks a publisher's minisign signatures of a release in steps, and keeps what each step
 * established for the steps after it. CheckList checks a key list and its trusted comment against
 * a root key: FollowHandover takes the successor the list names, and AcceptKeyList stores the
 * list's keys. CheckStatement parses release.sig, picks the signing key (the configured key, or
 * with a root the listed key under the signature's key ID), and stores the signature, the signer
 * and the statement. CheckSizes, CheckTorrent and CheckManifest read those stored values, so their
 * answers only hold after CheckStatement returned empty. Every check returns an empty string on
 * success, else the reason.
 */
#include "trust/SignedRelease.h"

#include <utility>

namespace wyn {

namespace {

// A key list and its signature, checked against root: the list when they are the root's.
std::string CheckList(std::string_view listText, std::string_view signatureText, const minisign::PublicKey& root,
                      KeyList& list, KeyListStatement& statement) {
  minisign::Signature signature;
  std::string why;
  if (!minisign::ParseSignature(signatureText, signature, &why)) return "run_dest/release.keys.sig is " + why;
  // The key IDs are compared before any verification, so a list signed by another key is refused
  // with both IDs named rather than a bare "not valid".
  if (signature.keyId != root.keyId)
    return "the key list is signed by another key (key ID " + minisign::KeyIdText(signature.keyId) +
           "; the root is key " + minisign::KeyIdText(root.keyId) + ")";
  // Both must verify: the trusted comment carries the counter and expiry, and the data check ties
  // those to this very list text.
  if (minisign::VerifyComment(signature, root) != minisign::Verdict::Valid ||
      minisign::VerifyData(signature, root, listText) != minisign::Verdict::Valid)
    return "the key list's signature is not valid";
  if (!ParseKeyListStatement(signature.trustedComment, statement))
    return "the key list's trusted comment is not a key list statement of wyn-publish";
  if (!ParseKeyList(listText, list, &why)) return "run_dest/release.keys is " + why;
  return {};
}

}  // namespace

SignedRelease::SignedRelease(const minisign::PublicKey& key, bool isRoot, std::string channel)
    : m_key(key), m_isRoot(isRoot), m_channel(std::move(channel)) {}

std::string SignedRelease::FollowHandover(std::string_view listText, std::string_view signatureText,
                                          const minisign::PublicKey& root, minisign::PublicKey& successor) {
  KeyList list;
  KeyListStatement statement;
  const std::string why = CheckList(listText, signatureText, root, list, statement);
  if (!why.empty()) return why;
  // On any refusal successor is left as the caller passed it.
  if (!list.successor) return "the root's last key list names no successor";
  successor = *list.successor;
  return {};
}

std::string SignedRelease::AcceptKeyList(std::string_view listText, std::string_view signatureText,
                                         const minisign::PublicKey& root, uint64_t acceptedCounter, int64_t now) {
  KeyList list;
  KeyListStatement statement;
  const std::string why = CheckList(listText, signatureText, root, list, statement);
  if (!why.empty()) return why;
  // An equal counter passes, so the list accepted before may be served again: with 5 accepted, a
  // list counting 4 is refused, and one counting 5 or 6 is taken.
  if (statement.counter < acceptedCounter)
    return "the key list is older than the one this installation accepted (its statement counts " +
           std::to_string(statement.counter) + ", this installation accepted " + std::to_string(acceptedCounter) + ")";
  // An expiry of 0 means none; the comparison is strict, so at now == expires the list still
  // passes.
  if (statement.expires != 0 && now > statement.expires) return "the key list expired on " + UtcText(statement.expires);
  // The stored list changes only here, after every check passed; a refused list leaves the earlier
  // one in force.
  m_list = std::move(list);
  m_listStatement = statement;
  return {};
}

std::string SignedRelease::CheckStatement(std::string_view signatureText, const std::string& serverRelease,
                                          const AcceptedRelease& accepted, int64_t now) {
  // Cleared first, so sizes checked for an earlier statement are not counted as signed once a new
  // statement is being checked.
  m_sizesSigned = false;
  std::string why;
  if (!minisign::ParseSignature(signatureText, m_signature, &why)) return "run_dest/release.sig is " + why;
  const minisign::PublicKey* signer = &m_key;
  // With a root, the keys AcceptKeyList stored decide which keys may sign the release.
  if (m_isRoot) {
    signer = m_list.Find(m_signature.keyId);
    if (signer == nullptr)
      return "the release is signed by key " + minisign::KeyIdText(m_signature.keyId) +
             ", which the root's key list does not hold (a key the publisher never listed, or revoked)";
  }
  switch (minisign::VerifyComment(m_signature, *signer)) {
    case minisign::Verdict::OtherKey:
      return "the release is signed by another key (key ID " + minisign::KeyIdText(m_signature.keyId) +
             "; release_key is key " + minisign::KeyIdText(m_key.keyId) + ")";
    case minisign::Verdict::BadSignature: return "the signature of the release statement is not valid";
    case minisign::Verdict::Valid: break;
  }
  // Set only once the comment verified; CheckSizes, CheckTorrent and CheckManifest all check
  // against this key.
  m_signer = *signer;
  if (!ParseStatement(m_signature.trustedComment, m_statement, &why)) return why;
  if (m_statement.channel != m_channel)
    return "the release is of channel \"" + m_statement.channel + "\"; this installation follows \"" + m_channel +
           "\" (channel in Update.cfg)";
  if (m_statement.release != serverRelease)
    return "the signed release \"" + m_statement.release + "\" is not the one the server offers (\"" + serverRelease +
           "\" in run_dest/ver)";
  // The counter of another channel's releases says nothing of this one's.
  const bool binding = accepted.known && (accepted.channel.empty() || accepted.channel == m_channel);
  // For example, with counter 7 accepted on this channel, 6 is refused, 7 passes only under the
  // rule below, and 8 passes.
  if (binding && m_statement.counter < accepted.counter)
    return "the release is older than the one installed (its statement counts " + std::to_string(m_statement.counter) +
           ", this installation accepted " + std::to_string(accepted.counter) + ")";
  // An accepted record without a release text skips this rule, so there any release with the equal
  // counter passes.
  if (binding && m_statement.counter == accepted.counter && !accepted.release.empty() &&
      m_statement.release != accepted.release)
    return "the release \"" + m_statement.release + "\" has the counter of the release this installation accepted (\"" +
           accepted.release + "\", " + std::to_string(accepted.counter) + "): only that release may have it";
  // The same expiry rule as for the key list: 0 means none, and now == expires still passes.
  if (m_statement.expires != 0 && now > m_statement.expires)
    return "the release statement expired on " + UtcText(m_statement.expires);
  return {};
}

std::string SignedRelease::CheckSizes(std::string_view signatureText) {
  m_sizesSigned = false;
  minisign::Signature signature;
  std::string why;
  if (!minisign::ParseSignature(signatureText, signature, &why)) return std::string("run_dest/") + kSizesSignature + " is " + why;
  // Only the trusted comment is verified: the sizes are carried in it, not in signed data.
  if (signature.keyId != m_signer.keyId || minisign::VerifyComment(signature, m_signer) != minisign::Verdict::Valid)
    return std::string("run_dest/") + kSizesSignature + " is not signed by the key that signed the release";
  SizesStatement sizes;
  if (!ParseSizes(signature.trustedComment, sizes, &why)) return why;
  // Both counter and release text must match, so sizes signed for another release of the same key
  // cannot bound this manifest.
  if (sizes.counter != m_statement.counter || sizes.release != m_statement.release)
    return "the signed sizes are of another release (counter " + std::to_string(sizes.counter) + ", \"" + sizes.release +
           "\") than the one signed (counter " + std::to_string(m_statement.counter) + ", \"" + m_statement.release + "\")";
  // The sizes are stored only after every check passed.
  m_sizes = sizes;
  m_sizesSigned = true;
  return {};
}

std::string SignedRelease::CheckTorrent(std::string_view signatureText, std::string_view torrent) const {
  minisign::Signature signature;
  std::string why;
  const std::string name = std::string("run_dest/") + kTorrentSignature;
  if (!minisign::ParseSignature(signatureText, signature, &why)) return name + " is " + why;
  // Unlike the sizes, the torrent's bytes are the signed data, so both the data and the comment
  // must verify.
  if (signature.keyId != m_signer.keyId || minisign::VerifyData(signature, m_signer, torrent) != minisign::Verdict::Valid ||
      minisign::VerifyComment(signature, m_signer) != minisign::Verdict::Valid)
    return "run_dest/release.torrent is not signed by the key that signed the release";
  TorrentStatement statement;
  if (!ParseTorrentStatement(signature.trustedComment, statement, &why)) return why;
  if (statement.counter != m_statement.counter || statement.release != m_statement.release)
    return "the torrent is signed for another release (counter " + std::to_string(statement.counter) + ", \"" +
           statement.release + "\") than the one installed (counter " + std::to_string(m_statement.counter) + ", \"" +
           m_statement.release + "\")";
  return {};
}

std::string SignedRelease::CheckManifest(int fd) const {
  // Checked against release.sig's stored signature: the manifest file read through fd is the data
  // that signature signs.
  if (minisign::VerifyFile(m_signature, m_signer, fd) != minisign::Verdict::Valid)
    return "run_dest/VerComp.dat is not the manifest the release's signature signs";
  return {};
}

AcceptedRelease SignedRelease::Accepted() const {
  // Always marked known; the counter, channel and release come from the statement CheckStatement
  // stored last.
  AcceptedRelease accepted;
  accepted.known = true;
  accepted.counter = m_statement.counter;
  accepted.channel = m_statement.channel;
  accepted.release = m_statement.release;
  return accepted;
}

}  // namespace wyn
