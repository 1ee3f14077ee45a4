#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace wyn::test {

// Content like a game's packed archive: 4 KiB blocks, some random (already compressed data),
// the others text that compresses well; the same for the same seed.
std::string ArchiveLike(size_t bytes, uint32_t seed);

// A new release of such content: `changed` blocks rewritten, `inserted` bytes put in near the
// start and `removed` bytes taken out near the end.
std::string Revised(const std::string& content, uint32_t seed, size_t changed = 3, size_t inserted = 8192,
                    size_t removed = 4096);

std::string Md5Of(const std::string& bytes);

// Text of words drawn from a small vocabulary: gzip packs it to about a third.
std::string Words(size_t bytes, uint32_t seed);

}  // namespace wyn::test
