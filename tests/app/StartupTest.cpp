#include <gtest/gtest.h>

#include <algorithm>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "app/CLauncherApp.h"
#include "app/Relaunch.h"
#include "state/StartupValues.h"
#include "platform/AppName.h"
#include "platform/TickCount.h"
#include "state/LauncherState.h"
#include "tests/login/FakeClipboard.h"
#include "tests/support/AccountServer.h"
#include "tests/support/ArgvRecord.h"
#include "tests/support/ExitTrap.h"
#include "tests/support/MessageTrap.h"
#include "tests/support/PortalCrypto.h"
#include "tests/support/Spawn.h"
#include "tests/support/TempDir.h"

namespace wyn {
namespace {

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("WYN_RECORD_FILE", (dir.path() + "/record").c_str(), 1);
    SetApplicationName("wyn_d");
    relaunchTimings.pauseMs = 0;
    launcherState.Reset();
    partnerCode = 0;
    gameCommandLine.clear();
  }
  void TearDown() override {
    SetApplicationName({});
    relaunchTimings = {};
  }
  // Start-up on a command line; the exit code it asked for, or -1.
  int Start(const std::string& commandLine) {
    CLauncherApp app(&clipboard);
    app.runMainWindow = [this] { windowRan = true; };
    return test::RunExpectingExit([&] { EXPECT_FALSE(app.InitInstance(commandLine)); });
  }
  void PutPortalKey(const std::string& key, const std::string& keyText = kDefaultPortalKeyText) {
    clipboard.formats["HarbrixKeyFormat"] = test::PortalEncrypt(key, keyText) + std::string(1, '\0');
  }

  test::ScopedWorkDir dir;
  test::FakeClipboard clipboard;
  bool windowRan = false;
};

TEST_F(StartupTest, CommandLineSwitchAndPages) {
  const struct {
    std::string line;
    std::string game;
    int partner;
    std::string titleUrl;
  } cases[] = {
      {"\"/opt/game/wyn_d\"", "", 0, "http://www.wyn-publisher.example/gameinfo/title.php"},
      {"\"/opt/game/wyn_d\"   /login:1001&abc", "/login:1001&abc", 1001, "http://news.qorvane.example/_189/_190/_215/"},
      {"\"wyn_d\" /login:abc", "/login:abc", 0, "http://www.wyn-publisher.example/gameinfo/title.php"},
      {"/opt/game/wyn_d", "/opt/game/wyn_d", 0, "http://www.wyn-publisher.example/gameinfo/title.php"},
  };
  for (const auto& c : cases) {
    partnerCode = 0;
    std::remove("Update.dat");
    windowRan = false;
    EXPECT_EQ(Start(c.line), -1) << c.line;
    EXPECT_EQ(gameCommandLine, c.game) << c.line;
    EXPECT_EQ(partnerCode, c.partner) << c.line;
    EXPECT_EQ(partnerPages.titleUrl, c.titleUrl) << c.line;
    EXPECT_EQ(test::ReadFile("Update.dat"), "\x01") << c.line;
    EXPECT_EQ(launcherState.updatePoint, 1);
    EXPECT_TRUE(windowRan);
  }
}

TEST_F(StartupTest, PartnerTwoStartsThePortalLauncherAndHasNoPages) {
  test::InstallRecorder("launcher");
  EXPECT_EQ(Start("\"wyn_d\" /login:1002"), -1);
  EXPECT_EQ(partnerCode, 1002);
  EXPECT_EQ(partnerPages.websiteUrl, "");
  EXPECT_EQ(partnerPages.newsUrl, "");
  EXPECT_EQ(test::WaitForRecord("record.launcher").argv, std::vector<std::string>{"launcher"});
}

TEST_F(StartupTest, LongCommandLinesAreNoLoginBlob) {
  PutPortalKey("key");
  EXPECT_EQ(Start("\"wyn_d\" " + std::string(4096, 'A')), -1);
  EXPECT_TRUE(clipboard.Read("HarbrixKeyFormat")) << "the hand-off was not tried";
  EXPECT_EQ(Start("\"wyn_d\" " + std::string(40, 'A')), -1);
  EXPECT_FALSE(clipboard.Read("HarbrixKeyFormat")) << "a short one is tried: the key was taken";
  EXPECT_EQ(partnerCode, 0) << "not whole blocks: no login exchange";
}

TEST_F(StartupTest, PortalHandOffEndToEnd) {
  test::InstallRecorder("wyn");
  test::InstallRecorder("launcher");
  SetApplicationName("wyn");
  test::AccountServer server("1000/login:1002&session=77 \"two words\"");
  PutPortalKey("portal-secret");
  const std::string blob = test::PortalEncrypt("127.0.0.1," + std::to_string(server.port()) + ",alice,pw,tok",
                                               "portal-secret");
  EXPECT_EQ(Start("\"wyn\" " + blob), -1);
  EXPECT_EQ(server.Request(), "login&alice&pw&tok\r\n");
  EXPECT_EQ(partnerCode, 1002);
  EXPECT_EQ(gameCommandLine, "/login:1002&session=77 \"two words\"");
  const test::ArgvRecord copy = test::WaitForRecord("record.wyn_d");
  EXPECT_EQ(copy.argv, (std::vector<std::string>{"wyn_d", "/login:1002&session=77", "two words"}));
  EXPECT_EQ(copy.directory, dir.path());
  EXPECT_EQ(test::WaitForRecord("record.launcher").argv, std::vector<std::string>{"launcher"});
  EXPECT_FALSE(windowRan) << "the installed launcher ends after the relaunch";
  EXPECT_FALSE(test::Exists("Update.dat"));
  EXPECT_FALSE(clipboard.Read("HarbrixKeyFormat"));
}

TEST_F(StartupTest, RefusedLoginsEndWithTheirMessage) {
  for (const char* reply : {"1002", "1004", "9999"}) {
    test::AccountServer server(reply);
    PutPortalKey("k");
    const std::string blob = test::PortalEncrypt("127.0.0.1," + std::to_string(server.port()) + ",a,b,c", "k");
    test::MessageTrap trap;
    EXPECT_EQ(Start("\"wyn_d\" " + blob), 0) << reply;
    ASSERT_EQ(trap.Messages().size(), 1u) << reply;
    EXPECT_EQ(trap.Messages()[0].caption, "Close client");
    EXPECT_FALSE(windowRan);
  }
}

TEST_F(StartupTest, PortalKeyTextIsASetting) {
  test::WriteFile("Launcher.cfg", "portal_key_text=another-key\n");
  test::AccountServer server("1000ok");
  PutPortalKey("k", "another-key");
  const std::string blob = test::PortalEncrypt("127.0.0.1," + std::to_string(server.port()) + ",a,b,c", "k");
  EXPECT_EQ(Start("\"wyn_d\" " + blob), -1);
  EXPECT_EQ(gameCommandLine, "ok");
}

// The real program, started under its installed name: copied into the game folder, or
// installed elsewhere (as the package installs /usr/bin/wyn) and started in a game folder
// that has no launcher of its own.
TEST_F(StartupTest, InstalledLauncherHandsOverToItsWorkingCopy) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  for (const bool inFolder : {true, false}) {
    SCOPED_TRACE(inFolder ? "wyn in the game folder" : "wyn installed elsewhere");
    test::ScopedWorkDir game;
    std::string program = WYN_LAUNCHER_BIN;
    if (inFolder) {
      test::RunCommand(std::string("cp '") + WYN_LAUNCHER_BIN + "' wyn");
      program = "./wyn";
    }
    EXPECT_EQ(test::WaitForExit(test::SpawnQuiet({program, "/login:1001&abc", "two words"})), 0);
    EXPECT_EQ(::access("wyn_d", X_OK), 0);
    EXPECT_TRUE(test::ReadFile("wyn_d") == test::ReadFile(WYN_LAUNCHER_BIN)) << "the working copy is the launcher";
    EXPECT_FALSE(test::Exists("Update.dat")) << "the installed launcher never loads the settings";
    // The working copy pauses a second, then loads (and creates) the settings record.
    const uint32_t start = GetTickCount();
    while (!test::Exists("Update.dat") && GetTickCount() - start < 8000) ::usleep(20000);
    EXPECT_GE(GetTickCount() - start, 300u);
    EXPECT_EQ(test::ReadFile("Update.dat"), "\x01");
    // The working copy goes on to its window (here without a display of its own): end it.
    EXPECT_EQ(test::KillProgram(game.path() + "/wyn_d"), 1);
  }
}

// The command line is the game's: Qt reads none of it. Options Qt would take as its own
// ("-platform", "-reverse") reach the working copy, and so the game, as they came.
TEST_F(StartupTest, QtReadsNoneOfTheGamesCommandLine) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  test::ScopedWorkDir game;
  test::RunCommand(std::string("cp '") + WYN_LAUNCHER_BIN + "' wyn");
  ASSERT_EQ(test::WaitForExit(test::SpawnQuiet({"./wyn", "-platform", "bogus", "-reverse", "--target=eu"})), 0)
      << "the installed launcher hands over to its working copy";
  // The working copy's own command line, as /proc shows it.
  std::string commandLine;
  for (const uint32_t start = GetTickCount(); commandLine.empty() && GetTickCount() - start < 8000; ::usleep(20000)) {
    std::string out;
    test::RunCommand("pgrep -f '^wyn_d -platform bogus' | head -n 1", &out);
    if (!out.empty()) commandLine = test::ReadFile("/proc/" + out.substr(0, out.find('\n')) + "/cmdline");
  }
  std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
  EXPECT_NE(commandLine.find(" -platform bogus -reverse --target=eu "), std::string::npos) << commandLine;
  // It runs its window (no "could not find the platform plugin"): still there a second later.
  ::sleep(1);
  EXPECT_EQ(test::KillProgram(game.path() + "/wyn_d"), 1);
}

// Without a desktop the window cannot come up: one line that says so and what to use
// instead, and a documented exit code, never Qt's abort.
TEST_F(StartupTest, WithoutADesktopOneLineAndItsExitCode) {
  int display = 97;
  while (test::Exists("/tmp/.X11-unix/X" + std::to_string(display)) || test::Exists("/tmp/.X" + std::to_string(display) + "-lock"))
    ++display;
  const struct {
    std::string environment;
    std::string said;
  } cases[] = {
      {"env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM",
       "wyn: no desktop found (neither DISPLAY nor WAYLAND_DISPLAY is set); wyn-update updates the game without one\n"},
      {"env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:" + std::to_string(display),
       "wyn: cannot open the desktop's display (DISPLAY=:" + std::to_string(display) +
           "); wyn-update updates the game without one\n"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(test::RunCommand(c.environment + " '" + WYN_LAUNCHER_BIN + "'", &out), 69) << c.environment;
    EXPECT_EQ(out, c.said) << c.environment;
    EXPECT_FALSE(test::Exists("wyn_d"));
  }
}

}  // namespace
}  // namespace wyn
