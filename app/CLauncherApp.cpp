/*
 * Runs the launcher's start-up in a fixed order. It loads the settings, then settles the game
 * command line and the partner code, either from a "/login:" switch or by decrypting a hand-off
 * blob and logging the account in. It then picks the partner pages and hands over to the working
 * copy. Only a process that goes on loads the launcher state and runs the main window. RunHandOff
 * reads m_settings, so the settings must be loaded first.
 */
#include "app/CLauncherApp.h"

#include <vector>

#include "app/Relaunch.h"
#include "app/StartupCommandLine.h"
#include "state/StartupValues.h"
#include "login/AccountLogin.h"
#include "login/HexText.h"
#include "platform/AppName.h"
#include "platform/ProcessStart.h"
#include "state/LauncherState.h"
#include "state/WindowPort.h"

namespace wyn {

namespace {

constexpr size_t kHandOffMax = 4095;       // longer command lines are never a login blob
constexpr size_t kPortalKeyCapacity = 1023;

// Nothing needs starting on this platform; kept so a platform that can fail reports it.
bool PlatformSocketsReady() { return true; }

}  // namespace

bool CLauncherApp::InitInstance(const std::string& processCommandLine) {
  if (!PlatformSocketsReady()) {
    ShowMessage(nullptr, "Windows 套接字初始化失败。", ApplicationName());
    return false;
  }
  m_settings = LoadLauncherSettings();

  gameCommandLine = NormalizeCommandLine(processCommandLine);
  // A "/login:" switch anywhere in the line wins, and the hand-off is then never tried.
  if (gameCommandLine.find("/login:") != std::string::npos) {
    partnerCode = PartnerCodeOfSwitch(gameCommandLine);
  } else if (!gameCommandLine.empty() && gameCommandLine.size() <= kHandOffMax) {
    RunHandOff();
  }

  partnerPages = ChoosePartnerPages(partnerCode, m_settings);
  if (partnerCode == 1002) {
    const std::string partner = std::string(kPartnerLauncherName) + kExecutableSuffix;
    StartProcess("./" + partner, {partner});  // the result is not looked at
  }

  // Here prepareMainWindow fills the working copy's pause; false means this process must end.
  if (!RelaunchAsWorkingCopy(prepareMainWindow)) return false;

  launcherState.LoadSettings();
  if (launcherState.settingsMissing) launcherState.SaveSettings(1);

  if (runMainWindow) runMainWindow();
  return false;
}

// Any failure (no portal key, a non-zero decryption result) returns silently and changes nothing.
void CLauncherApp::RunHandOff() {
  std::string portalKey;
  if (!ReadPortalKey(m_clipboard, m_settings.portalKeyText, portalKey, kPortalKeyCapacity, true)) return;
  std::string blob;
  if (DecryptHexText(gameCommandLine, portalKey, blob) != 0) return;
  std::vector<std::string> fields(5);
  // Missing fields stay empty: "u,p" leaves fields 2 to 4 as "".
  SplitFields(blob, fields, 5, ',');
  AccountLogin(fields);
}

}  // namespace wyn
