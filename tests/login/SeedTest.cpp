/*
 * Tests the SEED block cipher, the hex text decryption built on it, and the hex and trimming
 * helpers. The cipher is checked against the RFC vectors after words are swapped into the portal's
 * byte order, and against text that an independent tool encrypted through PortalEncrypt.
 * DecryptHexText turns hex digits into 16-byte blocks and decrypts each one. It keeps each block's
 * text up to its first zero and trims spaces only at the end of the whole result.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "login/HexText.h"
#include "login/Seed.h"
#include "tests/support/PortalCrypto.h"

namespace wyn {
namespace {

using test::FromHex;
using test::SwapWords;
using test::ToHex;

// RFC 4269's test vectors, through the portal's byte order: key and blocks word-swapped.
TEST(Seed, Rfc4269VectorsThroughTheByteOrder) {
  const struct {
    const char *key, *plain, *cipher;
  } vectors[] = {
      {"00000000000000000000000000000000", "000102030405060708090A0B0C0D0E0F", "5EBAC6E0054E166819AFF1CC6D346CDB"},
      {"000102030405060708090A0B0C0D0E0F", "00000000000000000000000000000000", "C11F22F20140505084483597E4370F43"},
      {"4706480851E61BE85D74BFB3FD956185", "83A2F8A288641FB9A4E9A5CC2F131C7D", "EE54D13EBCAE706D226BC3142CD40D4A"},
      {"28DBC3BC49FFD87DCFA509B11D422BE7", "B41E6BE2EBA84A148E2EED84593C5EC7", "9B9B7BFCD1813CB95D0B3618F40F5122"},
  };
  for (const auto& v : vectors) {
    // SwapWords moves key and block into the portal's byte order before the cipher runs, and moves
    // the result back before it is compared.
    const std::string key = SwapWords(FromHex(v.key));
    std::string block = SwapWords(FromHex(v.cipher));
    SeedSubkeys subkeys;
    SeedExpandKey(reinterpret_cast<const uint8_t*>(key.data()), subkeys);
    // Only decryption is checked: the vector's cipher text must decrypt to its plain text.
    SeedDecryptBlock(reinterpret_cast<uint8_t*>(block.data()), subkeys);
    EXPECT_EQ(ToHex(SwapWords(block)), v.plain) << v.key;
  }
}

TEST(Seed, DecryptsWhatAnIndependentEncryptorMade) {
  const std::string text = "127.0.0.1,7000,player one,pa&ss,EXTRA-VALUE-0123456789";
  const std::string hex = test::PortalEncrypt(text, "portal key text");
  // An empty result means the tool could not encrypt, so the test stops before comparing.
  ASSERT_FALSE(hex.empty()) << "openssl with the legacy provider is needed for this test";
  std::string out;
  EXPECT_EQ(DecryptHexText(hex, "portal key text", out), 0);
  EXPECT_EQ(out, text);
  std::string lower = hex;
  for (char& c : lower) c = static_cast<char>(std::tolower(c));
  EXPECT_EQ(DecryptHexText(lower, "portal key text", out), 0);
  EXPECT_EQ(out, text) << "lower-case digits decrypt the same";
  // A wrong key still returns 0, because nothing in the text lets decryption notice.
  EXPECT_EQ(DecryptHexText(hex, "another key", out), 0);
  EXPECT_NE(out, text) << "a wrong key is not detected, it gives other bytes";
}

TEST(Seed, BlocksEndAtTheirFirstZeroAndOnlyFinalSpacesGo) {
  const std::string key = "k";
  // Block 1: "ab" then a zero then rubbish; block 2: text with inner spaces and spaces at the end.
  const std::string block1 = std::string("ab\0rubbishrubbis", 16);
  const std::string block2 = "c d   ";
  // block1 plus "tail  " is 22 bytes, two blocks. The first gives "ab", and the second gives "tail
  // " with its spaces kept because more text follows. block2 gives "c d" once its final spaces are
  // trimmed.
  const std::string hex = test::PortalEncrypt(block1 + "tail  ", key) + test::PortalEncrypt(block2, key);
  std::string out;
  ASSERT_EQ(DecryptHexText(hex, key, out), 0);
  EXPECT_EQ(out, "abtail  c d");

  // 31 digits are not a whole block, so the result is -1 and out is emptied.
  EXPECT_EQ(DecryptHexText(std::string(31, '0'), key, out), -1);
  EXPECT_EQ(out, "");
  // No digits means no blocks: success with an empty text.
  EXPECT_EQ(DecryptHexText("", key, out), 0);
  EXPECT_EQ(out, "");
}

TEST(HexText, ParseHexAndTrim) {
  const struct {
    const char* text;
    int value;
  } cases[] = {{"4G", 4}, {"G4", 0}, {"ff", 255}, {"A0", 160}, {"", 0}, {"0a", 10}};
  for (const auto& c : cases) EXPECT_EQ(ParseHex(c.text), c.value) << c.text;

  char text[] = "a b  \t  ";
  // The text is 8 characters; the two final spaces go and the tab stops the trim, leaving the
  // length 6 that is returned.
  EXPECT_EQ(TrimTrailingSpaces(text), 6) << "only spaces are removed; the tab stays";
  char spaces[] = "   ";
  EXPECT_EQ(TrimTrailingSpaces(spaces), 0);
  EXPECT_EQ(TrimTrailingSpaces(nullptr), -1);
}

}  // namespace
}  // namespace wyn
