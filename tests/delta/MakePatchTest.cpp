// Making a patch: what the window allows, and the level each pair gets.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "delta/MakePatch.h"
#include "tests/support/ArchiveContent.h"
#include "tests/support/Gzip.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace wyn {
namespace {

using test::WriteFile;

// A pair of files larger than the window the patches are made with gets no patch (the player
// fetches the whole file); within it, a patch far smaller than the file.
TEST(MakePatch, APairBeyondItsWindowGetsNone) {
  test::ScopedWorkDir dir;
  const std::string old = test::ArchiveLike(3 << 20, 1);
  WriteFile("old", old);
  WriteFile("new", test::Revised(old, 2));
  PatchOptions narrow;
  narrow.maxWindowLog = 20;  // 1 MiB
  PatchOutcome outcome = MakePatch("old", "new", "patch", narrow);
  EXPECT_FALSE(outcome.made);
  EXPECT_EQ(outcome.error, "");
  EXPECT_FALSE(fs::exists("patch"));
  outcome = MakePatch("old", "new", "patch");
  EXPECT_TRUE(outcome.made);
  EXPECT_LT(outcome.bytes, 100000);
}

// Content that is compressed already gets the quick level whatever its pair's size: what looks
// compressed is judged on samples from across it, not on its first bytes.
TEST(MakePatch, CompressedContentGetsTheQuickLevel) {
  const std::string text = test::Words(2 << 20, 6);
  const std::string random = test::RandomBytes(2 << 20, 7);
  const struct {
    const char* label;
    std::string content;
    bool compressed;
  } cases[] = {
      {"text", text, false},
      {"random bytes", random, true},
      {"gzip of text", test::Gzip(test::Words(6 << 20, 8)), true},
      {"a text header before compressed data", text.substr(0, 64 << 10) + random, true},
      {"half text, half compressed", text.substr(0, 1 << 20) + random.substr(0, 1 << 20), false},
      {"too short to judge", random.substr(0, 100 << 10), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(LooksCompressed(c.content.data(), c.content.size()), c.compressed);
  }
  EXPECT_EQ(PatchLevelFor(1 << 20, 1 << 20, false), kSmallPairLevel);
  EXPECT_EQ(PatchLevelFor(1 << 20, 1 << 20, true), kLargePairLevel);
  EXPECT_EQ(PatchLevelFor(kSmallPairBytes, 1, false), kLargePairLevel);
}

}  // namespace
}  // namespace wyn
