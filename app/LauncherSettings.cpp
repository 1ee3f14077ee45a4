/*
 * Reads Launcher.cfg into LauncherSettings, keeping the built-in default for each key that is
 * absent. Page addresses are built by appending fixed paths to the configured origins.
 */
#include "app/LauncherSettings.h"

#include "platform/ConfigFile.h"

namespace wyn {

LauncherSettings LoadLauncherSettings(const std::string& path) {
  LauncherSettings settings;
  ReadConfigFile(path, [&](const std::string& key, const std::string& value, int) {
    // Unknown keys are ignored, and a later line for the same key overwrites an earlier one.
    if (key == "publisher_web") settings.publisherWeb = value;
    else if (key == "publisher_account") settings.publisherAccount = value;
    else if (key == "partner_web") settings.partnerWeb = value;
    else if (key == "partner_news") settings.partnerNews = value;
    else if (key == "portal_key_text") settings.portalKeyText = value;
  });
  return settings;
}

PartnerPages ChoosePartnerPages(int code, const LauncherSettings& s) {
  if (code == 1001) {
    return {s.partnerWeb, s.partnerWeb + "/reg.php", s.partnerNews + "/_189/_190/_193",
            s.partnerNews + "/_189/_190/_194", s.partnerNews + "/_189/_190/_215/"};
  }
  // Partner code 1002 starts the partner's own launcher instead, so it gets no pages.
  if (code == 1002) return {};
  return {s.publisherWeb + "/", s.publisherAccount + "/wyn/reg.php", s.publisherWeb + "/gameinfo/new.php",
          s.publisherWeb + "/gameinfo/activity.php", s.publisherWeb + "/gameinfo/title.php"};
}

std::string AgreementPageUrl(const LauncherSettings& s) { return s.publisherWeb + "/agreement.htm"; }
std::string VersionPageUrl(const LauncherSettings& s) { return s.publisherWeb + "/gameinfo/version.php"; }

}  // namespace wyn
