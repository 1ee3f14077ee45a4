/*
 * Tests use this in-memory PortalClipboard, whose formats map holds each format name's content.
 */
#pragma once

#include <map>

#include "login/PortalKey.h"

namespace wyn::test {

class FakeClipboard : public PortalClipboard {
 public:
  std::map<std::string, std::string> formats;
  std::optional<std::string> Read(const std::string& format) override {
    const auto it = formats.find(format);
    // An absent format and one holding empty text both read as nothing.
    if (it == formats.end() || it->second.empty()) return std::nullopt;
    return it->second;
  }
  // Clears the text rather than erasing the entry, so a withdrawn format stays in the map but
  // reads as nothing.
  void Withdraw(const std::string& format) override { formats[format].clear(); }
};

}  // namespace wyn::test
