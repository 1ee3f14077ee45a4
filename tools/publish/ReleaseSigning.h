#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "trust/KeyList.h"
#include "trust/Minisign.h"
#include "trust/ReleaseStatement.h"

namespace wyn::publish {

constexpr const char* kReleaseSignature = "release.sig";

// What a signed publish writes besides the release: its statement and, with a root key's list,
// the list (and the list a root handed on with). Decided before anything is written.
struct SigningPlan {
  ReleaseStatement statement;
  std::string keyListText, keyListSignature;  // to serve as run_dest/release.keys(.sig); empty: keep what is served
  std::string handoverName;                   // when the list hands the root on: where it is kept too
};

struct SigningRequest {
  const minisign::SecretKey* key = nullptr;
  std::string release;
  std::string channel = kDefaultChannel;
  std::optional<uint64_t> counter;  // --counter: the counter this release gets
  int64_t expiresDays = 0;
  std::string keyList;              // --key-list FILE: a list the root signed (FILE and FILE.sig)
  int64_t now = 0;
};

// The counter this DEST has served: the highest of its release.sig's and of the one the
// publisher keeps (a publish without a signature removes release.sig, never that one).
uint64_t ServedCounter(const std::filesystem::path& dest);
// The counter of the release statement in DEST/run_dest/release.sig; 0 without one.
uint64_t PreviousCounter(const std::string& destDir);

// Checks the request against what DEST serves and plans the signature: the counter goes on
// from what DEST served, or is the one asked (never lower; an equal one only for the release
// served); the release key is on the root's key list when one is served or given; a new list
// is not older than the one served, and comes from the root that signed it or from the root
// that root handed on to. Empty, or why the publish is refused.
std::string PlanSigning(const SigningRequest& request, const std::filesystem::path& dest,
                        const std::string& servedRelease, SigningPlan& plan);

// The file an installer ships beside the seed manifest (.wyn/release.counter next to it), so
// that a fresh installation accepts nothing older than the release it was made from.
std::string SeedCounterPath(const std::string& seedManifest);

// --make-key-list: a list of release keys, signed by the root.
struct KeyListRequest {
  std::string output;  // the list; its signature goes to output + ".sig"
  const minisign::SecretKey* rootKey = nullptr;
  KeyList list;
  int64_t expiresDays = 0;
  std::optional<uint64_t> counter;  // default: one more than the list at output
  int64_t now = 0;
};
// Writes the list and its signature; the statement made, or why not (empty statement counter).
std::string MakeKeyList(const KeyListRequest& request, KeyListStatement& made);

}  // namespace wyn::publish
