#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "trust/Minisign.h"

namespace wyn {

// What an installation has accepted of signed releases, kept in .wyn/ so that a mirror can
// serve nothing older: each file is written through a temporary file (a kill leaves the old
// or the new one), and only when a signed release is installed whole or found current.

// .wyn/release.counter: the counter of the last signed release accepted whole, then the
// channel and the release text it was accepted for; then the same of each other channel the
// installation followed before, a line each; then what it learnt of its publisher:
//   N
//   channel=C
//   release=TEXT
//   followed=C2 N2 TEXT2
//   sizes=signed
// Launchers before channels wrote the first line alone (a counter that stands for whichever
// channel is followed); launchers before these later lines read the first three and pass over
// the rest. An installer may ship the file (wyn-publish --seed-manifest writes it beside the
// manifest), so that a fresh installation accepts nothing older than the release it was made from.
constexpr const char* kAcceptedReleaseFile = ".wyn/release.counter";

// What one channel's installation accepted.
struct AcceptedRelease {
  bool known = false;   // the installation has a counter of its own
  uint64_t counter = 0;
  std::string channel;  // empty: not recorded (a launcher before channels)
  std::string release;  // empty: not recorded
};

// What the installation accepted of every channel it followed, the one followed last first.
struct AcceptedReleases {
  std::vector<AcceptedRelease> channels;
  // The publisher signed the manifest's size with a release this installation accepted: from
  // then on a release whose size is not signed is refused.
  bool sizesSigned = false;

  // The accepted release of channel; known is false for a channel never followed.
  AcceptedRelease For(const std::string& channel) const;
  // The release was accepted whole: it is its channel's from now on, that channel the one
  // followed last; every other channel keeps its own.
  void Accept(const AcceptedRelease& release);
};

AcceptedReleases LoadAcceptedReleases(const std::string& path = kAcceptedReleaseFile);
std::string FormatAcceptedReleases(const AcceptedReleases& accepted);
bool StoreAcceptedReleases(const AcceptedReleases& accepted, const std::string& path = kAcceptedReleaseFile);

// With a root key: the counter of the last key list accepted (.wyn/keys.counter), and the
// root this installation follows when the publisher handed the root on to a successor
// (.wyn/release.root: the root key of Update.cfg it descends from, then the successor).
constexpr const char* kKeyListCounterFile = ".wyn/keys.counter";
constexpr const char* kAdoptedRootFile = ".wyn/release.root";

uint64_t LoadKeyListCounter();
bool StoreKeyListCounter(uint64_t counter);
// The root to check key lists with: the successor recorded for configuredRoot, or
// configuredRoot itself (also when the record descends from another root: Update.cfg changed).
minisign::PublicKey LoadAdoptedRoot(const minisign::PublicKey& configuredRoot);
bool StoreAdoptedRoot(const minisign::PublicKey& configuredRoot, const minisign::PublicKey& root);

}  // namespace wyn
