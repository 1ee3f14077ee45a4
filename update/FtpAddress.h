#pragma once

#include <cstdint>
#include <string>

namespace wyn {

struct FtpAddress {
  std::string host;
  uint16_t port = 21;
};

// A server entry is "host" or "host:port" (the FTP default port 21 when none is given), also
// written as "ftp://host[:port]".
// False for an entry without host or with a port that is not a number from 1 to 65535; why,
// when given, then says what is wrong in words.
bool ParseServerEntry(const std::string& entry, FtpAddress& address, std::string* why = nullptr);

// "ftp://host:port/" followed by the remote path with each segment percent-encoded.
std::string BuildFtpUrl(const FtpAddress& address, const std::string& remotePath);

}  // namespace wyn
