/*
 * Takes the portal's encrypted key from the clipboard and keeps it up to its first zero byte. It
 * refuses more than 255 blocks, decrypts the key and checks that it leaves room for a terminator
 * within capacity.
 */
#include "login/PortalKey.h"

#include "login/HexText.h"

namespace wyn {

namespace {
// The decryption of 255 blocks fills the 4096-byte work buffer of the hand-off.
constexpr size_t kHexTextMax = 255 * 32;
}  // namespace

bool ReadPortalKey(PortalClipboard* clipboard, const std::string& keyText, std::string& out, size_t capacity,
                   bool withdraw) {
  if (clipboard == nullptr || capacity == 0) return false;
  const std::optional<std::string> data = clipboard->Read(kPortalKeyFormat);
  if (!data) return false;
  const std::string text = data->substr(0, data->find('\0'));
  std::string key;
  if (text.size() > kHexTextMax || DecryptHexText(text, keyText, key) != 0) return false;
  if (key.size() > capacity - 1) return false;
  out = key;
  // The key is withdrawn only after every check has passed, so a refused key stays on the
  // clipboard.
  if (withdraw) clipboard->Withdraw(kPortalKeyFormat);
  return true;
}

}  // namespace wyn
