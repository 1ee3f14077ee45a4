#pragma once

#include <string>

namespace wyn::publish {

// The manifest as served (run_dest/VerComp.dat): one gzip member, cut into pieces that each
// start afresh (a full flush, as `gzip --rsyncable` makes them) after lines chosen by the
// file's name alone. A line that changes, comes or goes then changes only the bytes of its own
// piece, so the next release's manifest shares the rest with this one byte for byte, and a
// patch between the two is about as small as the pieces that changed. A piece holds about
// kManifestPieceLines lines: fewer would make the patches smaller and the whole larger.
constexpr unsigned kManifestPieceLines = 24;

std::string GzipManifest(const std::string& text);

}  // namespace wyn::publish
