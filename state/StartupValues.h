#pragma once

#include <cstdint>
#include <string>

namespace wyn {

// The web pages chosen at start-up by partner code.
struct PartnerPages {
  std::string websiteUrl;
  std::string signUpUrl;
  std::string newsUrl;
  std::string eventsUrl;
  std::string titleUrl;
};

// Process-wide values settled by start-up on the main thread before any other thread
// exists, and only read afterwards.
extern std::string gameCommandLine;
extern int32_t partnerCode;
extern PartnerPages partnerPages;

}  // namespace wyn
