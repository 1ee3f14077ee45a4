/*
 * Tests ReadPortalKey, which reads the encrypted key from the kPortalKeyFormat clipboard entry,
 * decrypts it with the given key text into key and, when asked, withdraws the entry. Other formats
 * are never touched. The result is false for a missing entry, malformed data, a key over the size
 * limit or a null clipboard, and key is checked only when the result is true.
 */
#include <gtest/gtest.h>

#include "login/PortalKey.h"
#include "tests/login/FakeClipboard.h"
#include "tests/support/PortalCrypto.h"

namespace wyn {
namespace {

// Encrypts key the way the portal does and adds the zero that ends clipboard text.
std::string Entry(const std::string& key) {
  // The clipboard holds zero-terminated text.
  return test::PortalEncrypt(key, kDefaultPortalKeyText) + std::string(1, '\0');
}

TEST(PortalKey, ReadsAndWithdrawsTheKey) {
  const struct {
    const char* label;
    bool present;
    std::string data;
    bool ok;
    std::string key;
  } cases[] = {
      {"a key", true, Entry("the portal key"), true, "the portal key"},
      {"no entry", false, "", false, ""},
      {"an empty text: an empty key", true, std::string(1, '\0'), true, ""},
      {"not whole blocks", true, "ABC" + std::string(1, '\0'), false, ""},
      {"1022 characters fit", true, Entry(std::string(1022, 'k')), true, std::string(1022, 'k')},
      {"1023 characters do not", true, Entry(std::string(1023, 'k')), false, ""},
      {"over 255 blocks refused", true, std::string(256 * 32, 'A'), false, ""},
      {"no terminator", true, test::PortalEncrypt("abc", kDefaultPortalKeyText), true, "abc"},
  };
  for (const auto& c : cases) {
    test::FakeClipboard clipboard;
    if (c.present) clipboard.formats[kPortalKeyFormat] = c.data;
    clipboard.formats["text/plain"] = "other";
    std::string key = "untouched";
    // With a limit of 1023, a 1022-character key fits and a 1023-character one does not; 256
    // blocks of 32 digits go past the block limit.
    EXPECT_EQ(ReadPortalKey(&clipboard, kDefaultPortalKeyText, key, 1023, true), c.ok) << c.label;
    if (c.ok) {
      EXPECT_EQ(key, c.key) << c.label;
      // Read returns nothing once Withdraw has cleared the entry.
      EXPECT_FALSE(clipboard.Read(kPortalKeyFormat)) << c.label << ": the key is withdrawn";
    }
    EXPECT_EQ(clipboard.formats["text/plain"], "other") << c.label;
  }
}

TEST(PortalKey, WithoutWithdrawTheKeyStays) {
  test::FakeClipboard clipboard;
  clipboard.formats[kPortalKeyFormat] = Entry("k");
  std::string key;
  EXPECT_TRUE(ReadPortalKey(&clipboard, kDefaultPortalKeyText, key, 1023, false));
  EXPECT_TRUE(ReadPortalKey(&clipboard, kDefaultPortalKeyText, key, 1023, false));
  // A limit of 0 fits no key, not even the one-character key that was read just before.
  EXPECT_FALSE(ReadPortalKey(&clipboard, kDefaultPortalKeyText, key, 0, false));
  // A null clipboard gives false instead of being read.
  EXPECT_FALSE(ReadPortalKey(nullptr, kDefaultPortalKeyText, key, 1023, false));
}

}  // namespace
}  // namespace wyn
