/*
 * Runs the launcher's start-up as a portal would drive it: an encrypted key on the system
 * clipboard under the portal's format, an encrypted blob with the account server's address and
 * credentials on the command line, and a local account server that answers. The test then checks
 * the login request sent, the partner code taken from the reply, the command lines of the two
 * started programs as recorded, and that the key is gone from the clipboard.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <cstdlib>

#include "app/CLauncherApp.h"
#include "app/Relaunch.h"
#include "state/StartupValues.h"
#include "platform/AppName.h"
#include "tests/support/AccountServer.h"
#include "tests/support/ArgvRecord.h"
#include "tests/support/ExitTrap.h"
#include "tests/support/PortalCrypto.h"
#include "tests/support/TempDir.h"
#include "ui/QtClipboard.h"

namespace wyn {
namespace {

// The whole hand-off as a portal starts it: the key on the system clipboard, the blob on the
// command line, the account server answering 1000 with the game command line.
TEST(HandOff, FromTheClipboardToTheWorkingCopy) {
  test::ScopedWorkDir dir;
  ::setenv("WYN_RECORD_FILE", (dir.path() + "/record").c_str(), 1);
  test::InstallRecorder("wyn");
  test::InstallRecorder("launcher");
  SetApplicationName("wyn");

  // From this reply the test expects partner code 1002 and the arguments /login:1002&ticket=9 and
  // x y, the quotes keeping x y as one.
  test::AccountServer server("1000/login:1002&ticket=9 \"x y\"");
  const std::string key = test::PortalEncrypt("portal-key", kDefaultPortalKeyText) + std::string(1, '\0');
  auto* data = new QMimeData;
  data->setData("HarbrixKeyFormat", QByteArray(key.data(), static_cast<int>(key.size())));
  QGuiApplication::clipboard()->setMimeData(data);
  const std::string blob =
      test::PortalEncrypt("127.0.0.1," + std::to_string(server.port()) + ",bob,pw,t", "portal-key");

  QtClipboard clipboard;
  CLauncherApp app(&clipboard);
  EXPECT_EQ(test::RunExpectingExit([&] { app.InitInstance("\"" + dir.path() + "/wyn\" " + blob); }), -1);
  EXPECT_EQ(server.Request(), "login&bob&pw&t\r\n");
  EXPECT_EQ(partnerCode, 1002);
  EXPECT_EQ(test::WaitForRecord("record.wyn_d").argv,
            (std::vector<std::string>{"wyn_d", "/login:1002&ticket=9", "x y"}));
  EXPECT_EQ(test::WaitForRecord("record.launcher").argv, std::vector<std::string>{"launcher"});
  EXPECT_FALSE(clipboard.Read(kPortalKeyFormat)) << "the key was taken off the clipboard";
  // The application name is set back so later tests do not run under wyn.
  SetApplicationName({});
}

}  // namespace
}  // namespace wyn
