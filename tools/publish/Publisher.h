#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "delta/MakePatch.h"
#include "trust/Minisign.h"
#include "trust/ReleaseStatement.h"

namespace wyn::publish {

struct PublishOptions {
  std::string sourceDir;
  std::string destDir;
  std::string release;        // the version text clients compare
  std::string seedManifest;   // empty: none
  unsigned jobs = 0;          // 0: one per core
  bool dryRun = false;        // say what would change, change nothing
  bool force = false;         // publish even an empty SOURCE, a mass removal, or changed content under the release text already served
  bool followLinks = false;   // publish links to files of the tree as copies
  // Called from the main thread now and then while files are compressed.
  std::function<void(size_t filesDone, size_t filesTotal, uint64_t bytesDone, uint64_t bytesTotal)> progress;
  // When set and raised (an interrupt), the publish stops before anything of the new release
  // is put in place and removes what it staged.
  const std::atomic<bool>* cancel = nullptr;
  // When set: the release is signed with this key (run_dest/release.sig), its statement
  // counting one more than the release it replaces, and expiring after expiresDays (0: never).
  std::optional<minisign::SecretKey> signingKey;
  int64_t expiresDays = 0;
  std::string channel = kDefaultChannel;  // the channel the statement names
  std::optional<uint64_t> counter;        // the statement's counter (default: one more than DEST served)
  std::string keyList;                    // a root-signed list of release keys to serve (FILE and FILE.sig)
  // Patches from each file's content in each of the last keepPatches releases to its content
  // now (0: none, and no history is kept); the publisher keeps those contents in
  // DEST/.wyn-history/.
  size_t keepPatches = 3;
  // The trackers the release's torrent names (--tracker URL), where players find each other.
  std::vector<std::string> trackers;
  bool torrent = true;  // false (--no-torrent): players share nothing of this release
  // A tracker's whitelist (opentracker's access.whitelist) the torrent's hash is added to.
  std::string trackerWhitelist;
  PatchOptions patch;
  int64_t now = 0;  // seconds since 1970 for the statement; 0: the clock's
};

struct PublishReport {
  size_t files = 0;
  size_t compressed = 0;  // written anew (added or changed)
  size_t reused = 0;      // unchanged since the previous publish, not compressed again
  size_t removed = 0;     // listed by the previous publish, gone from the source
  uint64_t sourceBytes = 0;
  std::vector<std::string> changes;  // "add NAME", "change NAME", "remove NAME", in name order
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  std::vector<std::string> details;  // what a warning sums up, one line each (for -v)
  bool cancelled = false;  // stopped by options.cancel: nothing was published
  ReleaseStatement statement;  // what the signature states, when signed
  size_t patches = 0;          // patches the release offers
  size_t patchesMade = 0;      // of those, made by this publish
  // What a player one release behind fetches: the files patched and their patches' bytes,
  // the files fetched whole and their gzip bytes (known when the previous release is).
  bool behindKnown = false;
  size_t behindPatched = 0, behindWhole = 0;
  uint64_t behindPatchBytes = 0, behindWholeBytes = 0;
  // The manifest as served, and the patch of it from the previous release's (0: none).
  uint64_t manifestBytes = 0, manifestPatchBytes = 0;
  bool ok() const { return errors.empty() && !cancelled; }
};

// Writes the update server's layout into destDir/run_dest: every file gzip-compressed at its
// relative path, VerComp.dat (the gzip of the manifest) and ver (the gzip of the release
// text). New and changed files are compressed into destDir/.wyn-publish first; only when all
// of them are written are they moved into run_dest, then the retired files removed, then the
// manifest and the version file written. So the first error (a full disk, say) stops the
// publish with the previous release whole and servable.
//
// Refused before anything is written: a release text that is empty or not one line, DEST
// inside SOURCE or SOURCE inside DEST, a DEST that is itself a run_dest folder, and, without
// force, an empty SOURCE, one that would remove more than half of the files published
// before, or changed content under the release text already served (clients compare only
// that text: they would never fetch the change).
PublishReport Publish(const PublishOptions& options);

// The gzip form of bytes (deflate level 6, no name, no time stamp).
std::string GzipBytes(const std::string& bytes);

}  // namespace wyn::publish
