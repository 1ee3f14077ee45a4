#pragma once

#include <string>
#include <string_view>

namespace wyn {

// Standard base64 with padding, as minisign's key and signature lines use it.
std::string EncodeBase64(std::string_view bytes);
// False for text that is not base64 (blanks around it are not allowed either).
bool DecodeBase64(std::string_view text, std::string& bytes);

}  // namespace wyn
