#pragma once

#include <string>

#include "state/StartupValues.h"
#include "login/PortalKey.h"

namespace wyn {

constexpr const char* kLauncherSettingsFile = "Launcher.cfg";

// Start-up settings of the launcher, from the optional Launcher.cfg in the installation
// directory (key=value lines like Update.cfg). The page hosts are given as origins
// ("http://host" or "http://host:port"); the shipped ones lie on reserved documentation
// domains until a publisher sets its own.
struct LauncherSettings {
  std::string publisherWeb = "http://www.wyn-publisher.example";        // publisher_web
  std::string publisherAccount = "http://account.wyn-publisher.example"; // publisher_account
  std::string partnerWeb = "http://www.qorvane.example";                 // partner_web
  std::string partnerNews = "http://news.qorvane.example";               // partner_news
  std::string portalKeyText = kDefaultPortalKeyText;                     // portal_key_text (secret)
};

LauncherSettings LoadLauncherSettings(const std::string& path = kLauncherSettingsFile);

// The five pages for a partner code: 1001 the first partner portal's, 1002 none, any other
// the publisher's.
PartnerPages ChoosePartnerPages(int partnerCode, const LauncherSettings& settings);

// The two pages that do not depend on the partner, on the publisher's web server.
std::string AgreementPageUrl(const LauncherSettings& settings);
std::string VersionPageUrl(const LauncherSettings& settings);

}  // namespace wyn
