/*
 * Tests GetFileDigest, which writes a file's MD5 digest as lower-case hex text into a
 * kDigestTextSize buffer, against md5sum as the reference. An unreadable file gives false and an
 * empty text.
 */
#include <gtest/gtest.h>

#include "manifest/FileDigest.h"
#include "tests/support/TempDir.h"

namespace wyn {
namespace {

// md5sum is an independent implementation; its output is the reference.
std::string Md5sum(const std::string& path) {
  std::string out;
  // md5sum prints the 32 hex digits first and then the name; the path is quoted for the shell.
  EXPECT_EQ(test::RunCommand("md5sum '" + path + "'", &out), 0);
  return out.substr(0, 32);
}

TEST(FileDigest, MatchesTheReference) {
  test::ScopedWorkDir dir;
  std::string pattern;
  // 300000 bytes of a changing pattern, so any mix-up between successive reads changes the digest.
  for (int i = 0; i < 300000; ++i) pattern += static_cast<char>(i * 7 + i / 256);
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"empty", ""},
      {"rfc-abc", "abc"},
      {"exactly-1024", std::string(1024, 'x')},
      {"1025", std::string(1025, 'x')},
      {"crlf-text", "line one\r\nline two\r\n"},
      {"larger-than-the-buffer", pattern},
  };
  for (const auto& c : cases) {
    test::WriteFile(c.name, c.content);
    char text[kDigestTextSize];
    ASSERT_TRUE(GetFileDigest(c.name, text)) << c.name;
    EXPECT_EQ(std::string(text), Md5sum(c.name)) << c.name;
    // Only lower-case digits may appear.
    EXPECT_EQ(std::string(text).find_first_of("ABCDEF"), std::string::npos);
  }
  char text[kDigestTextSize];
  GetFileDigest("empty", text);
  // The empty file's digest is also checked against a fixed value, not only against md5sum.
  EXPECT_STREQ(text, "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(FileDigest, UnreadableFileHasNoDigest) {
  test::ScopedWorkDir dir;
  char text[kDigestTextSize] = "leftover";
  EXPECT_FALSE(GetFileDigest("missing", text));
  // On failure the buffer is emptied instead of keeping what it held.
  EXPECT_STREQ(text, "");
}

}  // namespace
}  // namespace wyn
