#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "trust/InstallationTrust.h"
#include "trust/KeyList.h"
#include "trust/Minisign.h"
#include "trust/ReleaseStatement.h"

namespace wyn {

// The publisher's signature of a release, which the version check asks for when Update.cfg
// names a release_key or a release_root: run_dest/release.sig signs run_dest/VerComp.dat as
// served, and its trusted comment states the release (its text, a counter, an expiry, its
// channel). A mirror can then neither install anything the publisher did not sign, nor mix
// releases or channels, nor serve an older one again, nor (with an expiry) keep players on
// one forever. With a root key the release may be signed by any key of the root's key list.
class SignedRelease {
 public:
  // Releases signed by this key (release_key), or, with a root, by a key of the list the root
  // signs (release_root); of this channel.
  SignedRelease(const minisign::PublicKey& key, bool isRoot, std::string channel);

  bool UsesKeyList() const { return m_isRoot; }
  const minisign::PublicKey& ConfiguredKey() const { return m_key; }
  const std::string& Channel() const { return m_channel; }

  // A key list handed on from root to its successor: signed by root and naming a successor.
  // Empty (and successor set) when it is; else why not.
  static std::string FollowHandover(std::string_view listText, std::string_view signatureText,
                                    const minisign::PublicKey& root, minisign::PublicKey& successor);
  // The key list the server offers now, signed by root: not older than the one accepted, not
  // expired. Its keys may sign releases from now on. Empty when it may be trusted; else why.
  std::string AcceptKeyList(std::string_view listText, std::string_view signatureText, const minisign::PublicKey& root,
                            uint64_t acceptedCounter, int64_t now);
  uint64_t KeyListCounter() const { return m_listStatement.counter; }

  // release.sig's text may be trusted for the release the server offers (the first line of
  // its ver): its statement is signed by a trusted key, is of this channel, names that
  // release, is not older than the release this installation accepted last (an equal counter
  // only for that release itself), and has not expired. Empty when it may; else why not.
  std::string CheckStatement(std::string_view signatureText, const std::string& serverRelease,
                             const AcceptedRelease& accepted, int64_t now);
  // The manifest as served, open at fd, is the one signed. Empty, or why not.
  std::string CheckManifest(int fd) const;
  // release.sizes.sig's text, once the statement was checked: signed by the key that signed
  // the statement, for the same counter and release. Empty when its sizes may be trusted (they
  // are then the manifest's bounds); else why not.
  std::string CheckSizes(std::string_view signatureText);
  bool SizesSigned() const { return m_sizesSigned; }
  const SizesStatement& Sizes() const { return m_sizes; }

  // release.torrent.sig's text signs the torrent for this release, by the key that signed the
  // statement, once the statement was checked. Empty when the torrent may be used; else why not.
  std::string CheckTorrent(std::string_view signatureText, std::string_view torrent) const;

  const ReleaseStatement& Statement() const { return m_statement; }
  // What the installation keeps once the release is installed whole (or found current).
  AcceptedRelease Accepted() const;

 private:
  minisign::PublicKey m_key;  // the release key, or the root
  bool m_isRoot;
  std::string m_channel;
  KeyList m_list;             // with a root: the keys its list holds now
  KeyListStatement m_listStatement;
  minisign::PublicKey m_signer;  // the key release.sig was signed with
  minisign::Signature m_signature;
  ReleaseStatement m_statement;
  bool m_sizesSigned = false;
  SizesStatement m_sizes;
};

}  // namespace wyn
