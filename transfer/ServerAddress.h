#pragma once

#include <cstdint>
#include <string>

namespace wyn {

// The schemes an entry may name (transfer/Schemes.cpp holds what each is).
enum class Scheme { Ftp, Http, Https };

// An update server, as an entry of Update.cfg names it:
// - "host", "host:port" or "ftp://host[:port][/]": an FTP server (port 21 unless given), whose
//   login directory holds run_dest/;
// - "http://host[:port][/path]" or "https://host[:port][/path]": a web server, CDN or bucket
//   under whose base address run_dest/ lies (ports 80 and 443 unless given).
// A host may be an IPv6 address in brackets ("[::1]").
struct ServerAddress {
  Scheme scheme = Scheme::Ftp;
  std::string host;  // without brackets
  uint16_t port = 21;
  std::string basePath;  // web servers: the path before run_dest/, "" or "/mirror" (no trailing '/')
};

// False for an entry that names no server, with why in words: no host, a host that is not a
// host name, an IPv4 address in four decimal parts or an IPv6 address in brackets, a port
// that is not a number from 1 to 65535, blanks (a comment after the entry) or other control
// characters, an FTP entry with a path, a web address with a query or fragment, or one that
// carries a user name or password (credentials never go in a server's address: they would
// end up in logs). What DisplayName says of an accepted entry parses back to the same address.
bool ParseServerEntry(const std::string& entry, ServerAddress& address, std::string* why = nullptr);

// The address of a file below the server's login directory or base address, each path
// segment percent-encoded.
std::string FileUrl(const ServerAddress& address, const std::string& remotePath);

// The entry as it may be shown: a user name and password in it are left out ("***"), control
// characters written as \xNN.
std::string ShownEntry(const std::string& entry);

// How the server is named in messages: "host:port" for FTP, the base address for the web.
std::string DisplayName(const ServerAddress& address);

}  // namespace wyn
