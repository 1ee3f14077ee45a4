/*
 * Parses a server entry into a ServerAddress (scheme, host, port, base path) and turns one back
 * into a file URL or display text. ParseServerEntry refuses blanks and control characters, picks a
 * scheme from SchemeTable, and splits the authority from the path. ParseAuthority then checks the
 * host with IsHostName or IsIpv6Address and reads the port. A base path is kept only for schemes
 * whose entry allows one. FileUrl and DisplayName build text from the parsed address, while
 * ShownEntry masks a login in raw entry text.
 */
#include "transfer/ServerAddress.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/CText.h"
#include "transfer/Schemes.h"

namespace wyn {

namespace {

// The reason is written only when the caller asked for one, and the false result lets each check
// end in a single return.
bool Refuse(std::string* why, const std::string& text) {
  if (why != nullptr) *why = text;
  return false;
}

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// A host is a host name (labels of letters, digits, '-' and '_' between dots) or an IPv4
// address in four decimal parts; nothing else, so that what a connection is made to is what
// the entry says and what messages name. A name whose last label is a number must be an
// IPv4 address written out whole: resolvers read "127.1" or "0177.0.0.1" as other addresses.
bool IsHostName(const std::string& host) {
  // 253 and 63 are the DNS limits for a whole name and for one label.
  if (host.empty() || host.size() > 253) return false;
  std::vector<std::string> labels;
  size_t start = 0;
  for (;;) {
    const size_t dot = host.find('.', start);
    labels.push_back(host.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (labels.size() > 1 && labels.back().empty()) labels.pop_back();  // "example.com." is a name
  for (const std::string& label : labels) {
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  }
  if (!AllDigits(labels.back()) && labels.back().rfind("0x", 0) != 0 && labels.back().rfind("0X", 0) != 0)
    return true;
  if (labels.size() != 4) return false;
  for (const std::string& part : labels) {
    // std::stoi sees at most three digits here, so it cannot overflow.
    if (!AllDigits(part) || part.size() > 3 || (part.size() > 1 && part[0] == '0') || std::stoi(part) > 255) return false;
  }
  return true;
}

bool IsIpv6Address(const std::string& host) {
  in6_addr address{};
  // A zone index such as "%eth0" is refused before inet_pton sees the text.
  return host.find('%') == std::string::npos && ::inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

// "host", "host:port", "[v6]" or "[v6]:port" into the address; false with why.
bool ParseAuthority(const std::string& authority, ServerAddress& address, std::string* why) {
  std::string rest = authority;
  if (!rest.empty() && rest[0] == '[') {
    const size_t close = rest.find(']');
    if (close == std::string::npos) return Refuse(why, "an IPv6 address needs its closing ]");
    address.host = rest.substr(1, close - 1);
    rest = rest.substr(close + 1);
    if (!rest.empty() && rest[0] != ':') return Refuse(why, "only a port may follow an IPv6 address");
    if (!IsIpv6Address(address.host)) return Refuse(why, "the host in brackets is not an IPv6 address");
  } else {
    // The last colon splits the port off: "host:8080" gives host "host" and rest ":8080". Without
    // a colon the whole text is the host. An unbracketed IPv6 text then fails IsHostName on its
    // colons.
    const size_t colon = rest.rfind(':');
    address.host = rest.substr(0, colon);
    rest = colon == std::string::npos ? std::string() : rest.substr(colon);
  }
  if (!rest.empty()) {
    const std::string port = rest.substr(1);
    unsigned value = 0;
    // At most five digits are read, so value stays within unsigned. "0", "65536" and "8a" all
    // fail.
    bool digits = !port.empty() && port.size() <= 5;
    for (char c : port) {
      digits = digits && std::isdigit(static_cast<unsigned char>(c));
      if (digits) value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (!digits || value == 0 || value > 65535) return Refuse(why, "the port is not a number from 1 to 65535");
    address.port = static_cast<uint16_t>(value);
  }
  if (address.host.empty()) return Refuse(why, "it names no host");
  // A bracketed host was already checked as IPv6 above.
  if (authority[0] != '[' && !IsHostName(address.host))
    return Refuse(why, "the host is not a host name, an IPv4 address or an IPv6 address in brackets");
  return true;
}

void AppendEncoded(std::string& url, const std::string& path) {
  for (unsigned char c : path) {
    // Unreserved characters and '/' are kept, and every other byte becomes %XX in upper-case hex:
    // a space becomes %20. escaped holds '%', two digits and the terminator.
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      url += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      url += escaped;
    }
  }
}

std::string HostText(const ServerAddress& address) {
  // IsHostName refuses colons, so a host with ':' is an IPv6 address and gets its brackets back.
  return address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host;
}

}  // namespace

bool ParseServerEntry(const std::string& text, ServerAddress& address, std::string* why) {
  // The address is reset so that a refused entry leaves no fields of an earlier one.
  address = {};
  if (text.find_first_of(" \t") != std::string::npos)
    return Refuse(why, text.find("//") != std::string::npos && text.find(' ') != std::string::npos
                           ? "a comment goes on a line of its own"
                           : "a server entry holds no blanks");
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return Refuse(why, "a server entry holds no control characters");
  std::string entry = text;
  // An entry without "://" takes the table's first scheme.
  const SchemeEntry* scheme = &SchemeTable().front();
  const size_t schemeEnd = entry.find("://");
  if (schemeEnd != std::string::npos) {
    const std::string name = entry.substr(0, schemeEnd);
    scheme = nullptr;
    std::string known;
    for (const SchemeEntry& candidate : SchemeTable()) {
      if (name == candidate.name) scheme = &candidate;
      // Every scheme name is gathered for the refusal's message.
      known += (known.empty() ? "" : ", ") + std::string(candidate.name);
    }
    if (scheme == nullptr) return Refuse(why, "\"" + name + "://\" is not a scheme the launcher speaks (" + known + ")");
    entry.erase(0, schemeEnd + 3);
  }
  address.scheme = scheme->scheme;
  address.port = scheme->defaultPort;
  const size_t slash = entry.find('/');
  const std::string authority = entry.substr(0, slash);
  std::string path = slash == std::string::npos ? std::string() : entry.substr(slash);
  // A user name or password in the authority is refused outright.
  if (authority.find('@') != std::string::npos)
    return Refuse(why, "a server address carries no user name or password (they would end up in logs)");
  if (!ParseAuthority(authority, address, why)) return false;
  while (!path.empty() && path.back() == '/') path.pop_back();
  if (!scheme->basePath) {
    if (!path.empty()) return Refuse(why, std::string("an ") + scheme->title + " server entry has no path");
    return true;
  }
  if (path.find_first_of("?#") != std::string::npos) return Refuse(why, "a base address has no query or fragment");
  address.basePath = path;
  return true;
}

std::string FileUrl(const ServerAddress& address, const std::string& remotePath) {
  std::string url = std::string(EntryOf(address.scheme).name) + "://" + HostText(address) + ":" +
                    std::to_string(address.port);
  AppendEncoded(url, address.basePath + "/");
  AppendEncoded(url, remotePath);
  return url;
}

std::string ShownEntry(const std::string& text) {
  std::string entry = WithControlsEscaped(text);
  const size_t start = entry.find("://");
  const size_t from = start == std::string::npos ? 0 : start + 3;
  const size_t at = entry.find('@', from);
  if (at == std::string::npos || entry.find('/', from) < at) return entry;
  return entry.substr(0, from) + "***" + entry.substr(at);
}

std::string DisplayName(const ServerAddress& address) {
  const SchemeEntry& scheme = EntryOf(address.scheme);
  // Schemes without a base path show host:port only. The others show scheme, host, port and base
  // path.
  if (!scheme.basePath) return HostText(address) + ":" + std::to_string(address.port);
  return std::string(scheme.name) + "://" + HostText(address) + ":" + std::to_string(address.port) + address.basePath;
}

}  // namespace wyn
