#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace wyn::publish {

struct PublishOptions {
  std::string sourceDir;
  std::string destDir;
  std::string version;
  std::string seedManifest;  // empty: none
  unsigned jobs = 0;         // 0: one per core
  // Called from the main thread now and then while files are processed.
  std::function<void(size_t filesDone, size_t filesTotal, uint64_t bytesDone, uint64_t bytesTotal)> progress;
};

struct PublishReport {
  size_t files = 0;
  size_t compressed = 0;  // written anew
  size_t reused = 0;      // unchanged since the previous publish, not compressed again
  size_t removed = 0;     // listed by the previous publish, gone from the source
  uint64_t sourceBytes = 0;
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  bool ok() const { return errors.empty(); }
};

// Writes the update server's layout into destDir/run_dest: every file gzip-compressed at its
// relative path, VerComp.dat (the gzip of the manifest) and ver (the gzip of the version
// text). The manifest and the version file are written last, so a client never sees a
// version whose files are not all in place.
PublishReport Publish(const PublishOptions& options);

// The gzip form of bytes (deflate level 6, no name, no time stamp).
std::string GzipBytes(const std::string& bytes);

}  // namespace wyn::publish
