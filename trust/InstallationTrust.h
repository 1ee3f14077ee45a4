#pragma once

#include <cstdint>
#include <string>

#include "trust/Minisign.h"

namespace wyn {

// What an installation has accepted of signed releases, kept in .wyn/ so that a mirror can
// serve nothing older: each file is written through a temporary file (a kill leaves the old
// or the new one), and only when a signed release is installed whole or found current.

// .wyn/release.counter: the counter of the last signed release accepted whole, then the
// channel and the release text it was accepted for:
//   N
//   channel=C
//   release=TEXT
// Launchers before channels wrote the first line alone; an installer may ship the file
// (wyn-publish --seed-manifest writes it beside the manifest), so that a fresh installation
// accepts nothing older than the release it was made from.
constexpr const char* kAcceptedReleaseFile = ".wyn/release.counter";

struct AcceptedRelease {
  bool known = false;   // the installation has a counter of its own
  uint64_t counter = 0;
  std::string channel;  // empty: not recorded
  std::string release;  // empty: not recorded
};

AcceptedRelease LoadAcceptedRelease(const std::string& path = kAcceptedReleaseFile);
std::string FormatAcceptedRelease(const AcceptedRelease& accepted);
bool StoreAcceptedRelease(const AcceptedRelease& accepted, const std::string& path = kAcceptedReleaseFile);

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
