// Start-up: what the main window is handed (its pages, how the game is started).
#include "app/MainWindowSetup.h"

#include "app/GameLaunch.h"

namespace wyn {

WindowSetup MainWindowSetup(const LauncherSettings& settings) {
  WindowSetup setup;
  setup.agreementPage = AgreementPageUrl(settings);
  setup.versionPage = VersionPageUrl(settings);
  setup.guidePage = settings.publisherWeb + "/gameinfo/guide.php";
  setup.enterGame = [](WindowPort* window) { EnterGame(window); };
  return setup;
}

}  // namespace wyn
