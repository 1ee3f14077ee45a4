#include <gtest/gtest.h>

#include <cstdlib>

#include "app/GameLaunch.h"
#include "state/StartupValues.h"
#include "state/LauncherState.h"
#include "tests/support/ArgvRecord.h"
#include "tests/support/ExitTrap.h"
#include "tests/support/RecordingPort.h"
#include "tests/support/TempDir.h"

namespace wyn {
namespace {

TEST(GameLaunch, StartsTheGameWithTheWindowsArgv) {
  const struct {
    std::string program, commandLine;
    std::vector<std::string> argv;
  } cases[] = {
      {"game", "", {"game", "startgame"}},
      {"game -window \"full screen\"", "/login:1001&abc", {"game", "-window", "full screen", "startgame", "/login:1001&abc"}},
      {"./game", "a \"b c\" d\\\"e; touch injected", {"./game", "startgame", "a", "b c", "d\"e;", "touch", "injected"}},
  };
  for (const auto& c : cases) {
    test::ScopedWorkDir dir;
    ::setenv("WYN_RECORD_FILE", (dir.path() + "/record").c_str(), 1);
    test::InstallRecorder("game");
    launcherState.gameProgram.Set(c.program);
    gameCommandLine = c.commandLine;
    EXPECT_EQ(GameCommandText(), c.program + " startgame " + c.commandLine);
    test::RecordingPort window;
    EXPECT_EQ(test::RunExpectingExit([&] { EnterGame(&window); }), 1) << c.program;
    EXPECT_TRUE(window.Messages().empty());
    const test::ArgvRecord record = test::WaitForRecord("record.game");
    EXPECT_EQ(record.argv, c.argv) << c.program;
    EXPECT_EQ(record.directory, dir.path());
    EXPECT_FALSE(test::Exists("injected")) << "nothing runs through a shell";
  }
  gameCommandLine.clear();
}

TEST(GameLaunch, FailureIsReportedAndStillEndsTheLauncher) {
  test::ScopedWorkDir dir;
  for (const char* program : {"", "no-such-game-program"}) {
    launcherState.gameProgram.Set(program);
    test::RecordingPort window;
    EXPECT_EQ(test::RunExpectingExit([&] { EnterGame(&window); }), 1) << program;
    ASSERT_EQ(window.Messages().size(), 1u);
    EXPECT_EQ(window.Messages()[0].text, "Game activation failed!");
  }
}

}  // namespace
}  // namespace wyn
