// What a served file's gzip may be: the bound the launcher holds every transfer to, and the
// blocks the publisher packs a large file in, which always fit that bound. One contract, kept
// here for both programs.
#pragma once

#include <cstdint>

namespace wyn {

// The most a file of size bytes may take gzip-compressed, whoever compressed it: deflate's
// worst case as zlib bounds it (stored blocks behind a block every 16 KiB), the gzip frame,
// and room for a header that names the file. Launchers in players' hands hold every transfer
// to this: it never shrinks.
constexpr int64_t GzipBound(int64_t size) {
  return size + (size >> 12) + (size >> 14) + (size >> 25) + 13 + 18 + 4096;
}

// A large file is packed in blocks of this many bytes, each deflated on its own and ended by a
// flush (an empty stored block), joined into one gzip member.
constexpr int64_t kGzipBlockBytes = int64_t{1} << 20;
// Deflate's stored blocks: at most 65535 bytes each, behind a 5-byte header.
constexpr int64_t kStoredBlockMost = 65535;
constexpr int64_t kStoredBlockHeader = 5;

// The most a block of n bytes may take as the publisher writes it: its bytes in stored blocks,
// and the flush's empty one. A block deflated to more is written stored instead (incompressible
// data: an archive, a video), so this holds whatever the data.
constexpr int64_t StoredBlockBytes(int64_t n) {
  return n + kStoredBlockHeader * ((n + kStoredBlockMost - 1) / kStoredBlockMost) + kStoredBlockHeader;
}

// The most a file of size bytes may take packed in blocks: the gzip header and trailer, and
// each block at its most.
constexpr int64_t BlockGzipMost(int64_t size) {
  constexpr int64_t kFrame = 10 + 8;
  const int64_t whole = size / kGzipBlockBytes;
  const int64_t rest = size % kGzipBlockBytes;
  return kFrame + whole * StoredBlockBytes(kGzipBlockBytes) + (rest > 0 || whole == 0 ? StoredBlockBytes(rest) : 0);
}

// Blocks cost 90 bytes a MiB at most, the bound allows 320: what the publisher writes fits
// every launcher's bound, at every size (the bound's 4 KiB of room covers the last block).
static_assert(StoredBlockBytes(kGzipBlockBytes) - kGzipBlockBytes <=
                  (kGzipBlockBytes >> 12) + (kGzipBlockBytes >> 14),
              "a block of the publisher's outgrows the launcher's bound");
static_assert(BlockGzipMost(0) <= GzipBound(0) && BlockGzipMost(1) <= GzipBound(1) &&
                  BlockGzipMost(kGzipBlockBytes - 1) <= GzipBound(kGzipBlockBytes - 1) &&
                  BlockGzipMost(int64_t{1} << 30) <= GzipBound(int64_t{1} << 30) &&
                  BlockGzipMost((int64_t{5} << 29) + 12345) <= GzipBound((int64_t{5} << 29) + 12345) &&
                  BlockGzipMost(int64_t{1} << 40) <= GzipBound(int64_t{1} << 40),
              "the publisher's blocks outgrow the launcher's bound");

}  // namespace wyn
