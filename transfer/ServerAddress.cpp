#include "transfer/ServerAddress.h"

#include <cctype>
#include <cstdio>

#include "transfer/Schemes.h"

namespace wyn {

namespace {

bool Refuse(std::string* why, const std::string& text) {
  if (why != nullptr) *why = text;
  return false;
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
  } else {
    const size_t colon = rest.rfind(':');
    address.host = rest.substr(0, colon);
    rest = colon == std::string::npos ? std::string() : rest.substr(colon);
  }
  if (!rest.empty()) {
    const std::string port = rest.substr(1);
    unsigned value = 0;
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

void AppendEncoded(std::string& url, const std::string& path) {
  for (unsigned char c : path) {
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
  return address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host;
}

}  // namespace

bool ParseServerEntry(const std::string& text, ServerAddress& address, std::string* why) {
  address = {};
  if (text.find_first_of(" \t") != std::string::npos)
    return Refuse(why, text.find("//") != std::string::npos && text.find(' ') != std::string::npos
                           ? "a comment goes on a line of its own"
                           : "a server entry holds no blanks");
  std::string entry = text;
  const SchemeEntry* scheme = &SchemeTable().front();
  const size_t schemeEnd = entry.find("://");
  if (schemeEnd != std::string::npos) {
    const std::string name = entry.substr(0, schemeEnd);
    scheme = nullptr;
    std::string known;
    for (const SchemeEntry& candidate : SchemeTable()) {
      if (name == candidate.name) scheme = &candidate;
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

std::string ShownEntry(const std::string& entry) {
  const size_t start = entry.find("://");
  const size_t from = start == std::string::npos ? 0 : start + 3;
  const size_t at = entry.find('@', from);
  if (at == std::string::npos || entry.find('/', from) < at) return entry;
  return entry.substr(0, from) + "***" + entry.substr(at);
}

std::string DisplayName(const ServerAddress& address) {
  const SchemeEntry& scheme = EntryOf(address.scheme);
  if (!scheme.basePath) return HostText(address) + ":" + std::to_string(address.port);
  return std::string(scheme.name) + "://" + HostText(address) + ":" + std::to_string(address.port) + address.basePath;
}

}  // namespace wyn
