#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "app/Relaunch.h"
#include "state/StartupValues.h"
#include "platform/AppName.h"
#include "platform/InstallationLock.h"
#include "platform/TickCount.h"
#include "tests/support/ArgvRecord.h"
#include "tests/support/LockHolder.h"
#include "tests/support/MessageTrap.h"
#include "tests/support/TempDir.h"

namespace wyn {
namespace {

class RelaunchTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("WYN_RECORD_FILE", (dir.path() + "/record").c_str(), 1); }
  void TearDown() override {
    SetApplicationName({});
    gameCommandLine.clear();
    relaunchTimings = {};
  }
  test::ScopedWorkDir dir;
};

TEST_F(RelaunchTest, InstalledNameStartsTheWorkingCopy) {
  const struct {
    const char* appName;
    std::string commandLine;
    std::vector<std::string> args;
  } cases[] = {
      {"wyn", "/login:1001&abc \"two words\"", {"/login:1001&abc", "two words"}},
      {"WYN", "", {}},
  };
  for (const auto& c : cases) {
    std::remove("record.wyn_d");
    test::InstallRecorder("wyn");
    test::WriteFile("wyn_d", "an old read-only copy");
    ::chmod("wyn_d", 0444);
    SetApplicationName(c.appName);
    gameCommandLine = c.commandLine;
    EXPECT_FALSE(RelaunchAsWorkingCopy()) << c.appName;
    EXPECT_TRUE(test::ReadFile("wyn_d") == test::ReadFile("wyn")) << c.appName;
    EXPECT_EQ(::access("wyn_d", X_OK), 0) << "the copy keeps the executable bit";
    const test::ArgvRecord record = test::WaitForRecord("record.wyn_d");
    std::vector<std::string> expected = {"wyn_d"};
    expected.insert(expected.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(record.argv, expected) << c.appName;
    EXPECT_EQ(record.directory, dir.path());
  }
}

TEST_F(RelaunchTest, CopyFailureIsReportedWithItsCause) {
  SetApplicationName("wyn");
  test::WriteFile("wyn", "#!/bin/sh\n");
  // Something that cannot be replaced stands in the working copy's place.
  ASSERT_EQ(::mkdir("wyn_d", 0755), 0);
  test::WriteFile("wyn_d/keep", "");
  test::MessageTrap trap;
  EXPECT_FALSE(RelaunchAsWorkingCopy());
  ASSERT_EQ(trap.Messages().size(), 1u);
  EXPECT_EQ(trap.Messages()[0].text, "Autopatch has been activated!");
  EXPECT_EQ(trap.Messages()[0].caption, "wyn");
  EXPECT_EQ(trap.Messages()[0].detail, "cannot copy wyn to wyn_d: Is a directory");
  ReleaseInstallationLock();
}

TEST_F(RelaunchTest, AnotherLauncherHoldingTheInstallationEndsThisOne) {
  relaunchTimings.pauseMs = 0;
  test::InstallRecorder("wyn");
  test::WriteFile("wyn_d", "the running working copy");
  {
    test::LockHolder running;
    for (const char* name : {"wyn", "wyn_d"}) {
      SetApplicationName(name);
      test::MessageTrap trap;
      EXPECT_FALSE(RelaunchAsWorkingCopy()) << name;
      ASSERT_EQ(trap.Messages().size(), 1u) << name;
      EXPECT_EQ(trap.Messages()[0].text, "Autopatch has been activated!");
      EXPECT_EQ(test::ReadFile("wyn_d"), "the running working copy") << name << ": wyn_d untouched";
      EXPECT_FALSE(test::Exists("record.wyn_d")) << name << ": nothing started";
    }
  }  // killed: the kernel releases its lock
  SetApplicationName("wyn_d");
  EXPECT_TRUE(RelaunchAsWorkingCopy());
  ReleaseInstallationLock();
}

TEST_F(RelaunchTest, OtherNamesPauseAndGoOn) {
  SetApplicationName("wyn_d");
  const uint32_t start = GetTickCount();
  EXPECT_TRUE(RelaunchAsWorkingCopy());
  EXPECT_GE(GetTickCount() - start, 1000u) << "the working copy pauses a second";
  relaunchTimings.pauseMs = 0;
  for (const char* name : {"launcher", "wynx"}) {
    SetApplicationName(name);
    EXPECT_TRUE(RelaunchAsWorkingCopy()) << name;
  }
  EXPECT_FALSE(test::Exists("wyn_d"));
}

}  // namespace
}  // namespace wyn
