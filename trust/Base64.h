#pragma once

#include <string>
#include <string_view>

namespace wyn {

// Standard base64 with padding, as minisign's key and signature lines use it.
std::string EncodeBase64(std::string_view bytes);
// False for text that is not base64: empty or blank text, blanks around it, '=' anywhere but
// as the one or two last characters, or bits beyond the last byte that are not zero (only the
// text EncodeBase64 makes of the bytes is accepted).
bool DecodeBase64(std::string_view text, std::string& bytes);

}  // namespace wyn
