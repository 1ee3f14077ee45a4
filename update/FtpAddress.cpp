/*
 * Parses a server entry into host and port, and builds an FTP URL from an address and remote path,
 * percent-encoding each byte outside letters, digits and "/-_.~".
 */
#include "update/FtpAddress.h"

#include <cctype>
#include <cstdio>

namespace wyn {

namespace {

bool Refuse(std::string* why, const std::string& text) {
  if (why != nullptr) *why = text;
  return false;
}

}  // namespace

bool ParseServerEntry(const std::string& text, FtpAddress& address, std::string* why) {
  // "ftp://host[:port]" (with or without a closing '/') is the same as "host[:port]".
  std::string entry = text;
  // A blank is refused outright; when "//" also appears, the message points at a comment left on
  // the line.
  if (entry.find_first_of(" \t") != std::string::npos)
    return Refuse(why, entry.find("//") != std::string::npos ? "a comment goes on a line of its own"
                                                             : "a server entry holds no blanks");
  if (entry.compare(0, 6, "ftp://") == 0) entry.erase(0, 6);
  if (!entry.empty() && entry.back() == '/') entry.pop_back();
  if (entry.find('/') != std::string::npos) return Refuse(why, "an FTP server entry has no path");
  // The last colon separates the port, so "host:2121" gives port 2121, and with no colon substr
  // takes the whole entry as host.
  const size_t colon = entry.rfind(':');
  address.host = entry.substr(0, colon);
  address.port = 21;
  if (colon != std::string::npos) {
    const std::string port = entry.substr(colon + 1);
    unsigned value = 0;
    // At most five digits keeps value at most 99999, so the range check below sees it unwrapped.
    bool digits = !port.empty() && port.size() <= 5;
    for (char c : port) {
      digits = digits && std::isdigit(static_cast<unsigned char>(c));
      if (digits) value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (!digits || value == 0 || value > 65535) return Refuse(why, "the port is not a number from 1 to 65535");
    address.port = static_cast<uint16_t>(value);
  }
  if (address.host.empty()) return Refuse(why, "it names no host");
  return true;
}

std::string BuildFtpUrl(const FtpAddress& address, const std::string& remotePath) {
  std::string url = "ftp://" + address.host + ":" + std::to_string(address.port) + "/";
  for (unsigned char c : remotePath) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      url += static_cast<char>(c);
    } else {
      char escaped[4];
      // A space becomes "%20"; four chars hold '%', two hex digits and the terminator.
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      url += escaped;
    }
  }
  return url;
}

}  // namespace wyn
