/*
 * Checks that AtoiLike skips leading blanks, takes one sign, stops at the first non-digit and
 * clamps to the 32-bit limits; Trim strips only the given characters from both ends.
 */
#include <gtest/gtest.h>

#include "platform/CText.h"

namespace wyn {
namespace {

TEST(AtoiLike, ReadsLikeTheCLibrary) {
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {
      {"17", 17},       {"12kb", 12},          {"x", 0},           {"", 0},
      {"  42", 42},     {"\t-7x", -7},         {"+5", 5},          {"- 5", 0},
      {"1000abc", 1000}, {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1},
  };
  for (const auto& c : cases) EXPECT_EQ(AtoiLike(c.text), c.value) << c.text;
}

TEST(Trim, RemovesOnlyTheGivenCharacters) {
  EXPECT_EQ(Trim("  a b \r\n", " \r\n"), "a b");
  EXPECT_EQ(Trim("\tkey ", " "), "\tkey");
  EXPECT_EQ(Trim("   ", " "), "");
}

}  // namespace
}  // namespace wyn
