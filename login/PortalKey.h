#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace wyn {

constexpr const char* kPortalKeyFormat = "HarbrixKeyFormat";
// The portal key is encrypted with this key text unless the start-up settings name another.
constexpr const char* kDefaultPortalKeyText = "zetwahr_58036#";

// Where the partner portal leaves its key: the system clipboard in the desktop launcher.
class PortalClipboard {
 public:
  virtual ~PortalClipboard() = default;
  // The data of the named format; nothing when the clipboard holds none (or an empty entry).
  virtual std::optional<std::string> Read(const std::string& format) = 0;
  // Replaces the format's data by an empty entry.
  virtual void Withdraw(const std::string& format) = 0;
};

// Reads the encrypted portal key from the clipboard and decrypts it with keyText. True with
// the key in out when it decrypted and has at most capacity - 1 characters. The clipboard
// data count up to their first zero byte; a text longer than 8160 hex digits is refused.
// With withdraw set, the key is taken off the clipboard after reading.
bool ReadPortalKey(PortalClipboard* clipboard, const std::string& keyText, std::string& out, size_t capacity,
                   bool withdraw);

}  // namespace wyn
