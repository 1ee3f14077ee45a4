/*
 * Builds test content that is the same for the same seed. ArchiveLike joins 4 KiB blocks, either
 * random bytes or words from a table. Revised derives a later release from such content, Md5Of
 * gives the hex MD5 of a string, and Words makes text from a small vocabulary.
 */
#include "tests/support/ArchiveContent.h"

#include <algorithm>
#include <random>

#include "manifest/Md5.h"
#include "tests/support/TempDir.h"

namespace wyn::test {

namespace {

constexpr size_t kBlock = 4096;

// Each step of the linear congruential generator updates seed, and its top three bits (>> 29) pick
// one of the eight words. Words are appended until the block passes 4096 bytes, then it is cut to
// exactly 4096.
std::string TextBlock(uint32_t seed) {
  static const char* const words[] = {"stone ", "river ", "sword ", "castle ", "dragon ", "level=", "texture ", "0.25 "};
  std::string block;
  while (block.size() < kBlock) block += words[(seed = seed * 1103515245u + 12345u) >> 29];
  block.resize(kBlock);
  return block;
}

}  // namespace

std::string ArchiveLike(size_t bytes, uint32_t seed) {
  std::string content;
  content.reserve(bytes + kBlock);
  for (uint32_t k = 0; content.size() < bytes; ++k) {
    const uint32_t blockSeed = seed * 7919u + k;
    // Block seeds run in steps of one, so exactly one block of every three in a row is random.
    content += blockSeed % 3 == 0 ? RandomBytes(kBlock, blockSeed) : TextBlock(blockSeed);
  }
  // Cuts the last block so the content is exactly bytes long.
  content.resize(bytes);
  return content;
}

std::string Revised(const std::string& content, uint32_t seed, size_t changed, size_t inserted, size_t removed) {
  std::string revised = content;
  // At least one block, so the modulo below never divides by zero for content shorter than 4 KiB.
  const size_t blocks = std::max<size_t>(1, revised.size() / kBlock);
  for (size_t k = 0; k < changed; ++k) {
    // Offsets are whole blocks inside the content. The replacement is cut at the end, so the size
    // does not change, and empty content replaces nothing.
    const size_t at = ((seed + 1) * 2654435761u + k * 40503u) % blocks * kBlock;
    const std::string fresh = RandomBytes(kBlock, seed * 31u + static_cast<uint32_t>(k));
    revised.replace(at, std::min(kBlock, revised.size() - at), fresh.substr(0, std::min(kBlock, revised.size() - at)));
  }
  // The insertion goes in 1/16 of the way into the content.
  revised.insert(std::min(revised.size(), revised.size() / 16), ArchiveLike(inserted, seed + 101));
  const size_t cut = std::min(removed, revised.size());
  const size_t nearEnd = revised.size() - revised.size() / 16;
  // The erase ends 1/16 before the end and is clamped to the start. For 65536 bytes and cut 4096,
  // nearEnd is 61440, so bytes 57344 to 61439 are removed.
  revised.erase(nearEnd >= cut ? nearEnd - cut : 0, cut);
  return revised;
}

std::string Md5Of(const std::string& bytes) {
  Md5 md5;
  md5.Update(bytes.data(), bytes.size());
  return md5.HexText();
}

// Each word is followed by a newline with chance 1/9, otherwise by a space; mt19937 makes the text
// repeatable for a seed.
std::string Words(size_t bytes, uint32_t seed) {
  static const char* const vocabulary[] = {"sword", "shield", "dragon", "castle", "quest", "potion", "knight",
                                           "forest", "river", "gold", "spell", "tower", "arrow", "horse",
                                           "crown", "stone"};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < bytes) {
    text += vocabulary[random() % 16];
    text += random() % 9 == 0 ? "\n" : " ";
  }
  text.resize(bytes);
  return text;
}

}  // namespace wyn::test
