#include "update/FtpAddress.h"

#include <cctype>
#include <cstdio>

namespace wyn {

bool ParseServerEntry(const std::string& text, FtpAddress& address) {
  // "ftp://host[:port]" (with or without a closing '/') is the same as "host[:port]".
  std::string entry = text;
  if (entry.compare(0, 6, "ftp://") == 0) entry.erase(0, 6);
  if (!entry.empty() && entry.back() == '/') entry.pop_back();
  if (entry.find('/') != std::string::npos) return false;
  const size_t colon = entry.rfind(':');
  address.host = entry.substr(0, colon);
  address.port = 21;
  if (colon != std::string::npos) {
    const std::string port = entry.substr(colon + 1);
    if (port.empty() || port.size() > 5) return false;
    unsigned value = 0;
    for (char c : port) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return false;
    address.port = static_cast<uint16_t>(value);
  }
  return !address.host.empty();
}

std::string BuildFtpUrl(const FtpAddress& address, const std::string& remotePath) {
  std::string url = "ftp://" + address.host + ":" + std::to_string(address.port) + "/";
  for (unsigned char c : remotePath) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      url += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      url += escaped;
    }
  }
  return url;
}

}  // namespace wyn
