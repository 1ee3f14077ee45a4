// The check's server files (ver, the signatures, the manifest, the key list) and their bounds.
#pragma once

#include <algorithm>
#include <cstdint>

#include "delta/PatchIndex.h"
#include "update/Decompress.h"

namespace wyn {

// The most each of the server's own files may be, on the wire and unpacked: fixed before a
// byte of it is fetched, so that no server, mirror or anyone on the path can fill a player's
// disk or memory with them. Passing a bound fails the attempt as a broken transfer.
struct FileBound {
  int64_t wire;
  int64_t unpacked;
};

constexpr int64_t kKiB = 1024;
constexpr int64_t kMiB = 1024 * kKiB;

// What the launcher keeps of the server's files in .wyn/: the manifest as served of the
// release installed last (a patch of the next manifest starts from it), the one this run
// fetched (it becomes the former once its release is installed whole), and, during the check,
// the patch index as served (read once for the manifest, once for the files).
constexpr const char* kInstalledManifestCopy = ".wyn/VerComp.dat";
constexpr const char* kFetchedManifestCopy = ".wyn/VerComp.dat.fetched";
constexpr const char* kManifestPatchFile = ".wyn/VerComp.patch";
constexpr const char* kStagedPatchIndex = ".wyn/VerPatch.dat";

// The shipped bounds (documented in the README); lowered only by tests.
struct ServerFileBounds {
  // run_dest/ver: a line of release text (only the first line counts).
  FileBound version{64 * kKiB, 64 * kKiB};
  // run_dest/release.sig and the key list's files: a few hundred bytes each.
  FileBound signature{64 * kKiB, 64 * kKiB};
  // run_dest/release.torrent: a 256 GiB release in pieces of 4 MiB, or a million files.
  FileBound torrent{64 * kMiB, 64 * kMiB};
  // run_dest/VerComp.dat: a million files at the longest line a manifest may have (511
  // characters and its line end).
  FileBound manifest{GzipBound(512 * kMiB), 512 * kMiB};
  // run_dest/VerPatch.dat: over five million patches (read as it unpacks, never whole).
  FileBound patchIndex{GzipBound(512 * kMiB), 512 * kMiB};
};

// A signed installation holds the manifest to the sizes the publisher signed (run_dest/
// release.sizes.sig), and the patch index to what the manifest's entries can need: a line for
// each patch, at most kMostPatchesPerFile of them for each entry (and for the manifest itself),
// each entry at least a manifest's shortest line. Never more than the shipped bound.
constexpr int64_t kShortestManifestLine = 37;  // "a," 32 hex digits ",0" and a line feed
inline FileBound PatchIndexBoundFor(int64_t manifestUnpacked, const FileBound& shipped) {
  constexpr int64_t kLine = static_cast<int64_t>(kPatchLineMax);
  const int64_t entries = std::max<int64_t>(manifestUnpacked, 0) / kShortestManifestLine + 2;  // and the manifest's own
  const int64_t lines = entries * kMostPatchesPerFile + 1;                                    // and the first line
  const int64_t unpacked = lines > shipped.unpacked / kLine ? shipped.unpacked : lines * kLine;
  return {std::min(GzipBound(unpacked), shipped.wire), unpacked};
}

}  // namespace wyn
