/*
 * Drives whole update runs through UpdateRunFixture::Run against test servers whose rules make
 * them refuse, stall, drop or corrupt transfers. Each test checks the exit code the failure asks
 * for, the single message shown to the player, the statuses and notifications recorded on the
 * RecordingPort, what the server was asked for, and which files and record entries stay behind.
 * One test steps an UpdaterProbe by hand so it can stop the server between the version check and
 * the download. A plain test checks how the disk-space message rounds and names its units.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "manifest/UpdateLog.h"
#include "platform/AppName.h"
#include "state/LauncherState.h"
#include "tests/support/ExitTrap.h"
#include "tests/support/Gzip.h"
#include "tests/support/RecordingPort.h"
#include "tests/support/TempDir.h"
#include "tests/update/PublishedServer.h"
#include "tests/update/UpdateRunFixture.h"
#include "tests/update/UpdaterProbe.h"
#include "transfer/CFtpDownloader.h"
#include "update/UpdateDriver.h"

namespace wyn {
namespace {

using test::PublishedServer;
using test::WriteFile;
using Strings = std::vector<std::string>;

// Three small files that each test's PublishedServer publishes, so a run that fails part way shows
// which of the three were applied.
const PublishedServer::Tree kClient = {{"a.txt", "first"}, {"b.txt", "second"}, {"c.txt", "third"}};

class UpdateFailureTest : public test::UpdateRunFixture {
 protected:
  void SetUp() override {
    UpdateRunFixture::SetUp();
    CloseLog();
  }
  // Gives each test a working directory of its own, so relative paths such as Update.cfg, ver and
  // b.txt resolve inside the installation the run writes into.
  test::ScopedWorkDir install;
};

TEST_F(UpdateFailureTest, NoServerReachable) {
  // Both entries are servers that nothing answers on, so the server search finds no reachable
  // server at all.
  WriteFile("Update.cfg", "server_ip=" + test::UnusedServerEntry() + "\nserver_ip=" + test::UnusedServerEntry() + "\n");
  test::RecordingPort port;
  // Starts at 99 so that the check below proves the thread returned and wrote 0, rather than
  // leaving the value untouched.
  uint32_t result = 99;
  // -1 means the run returned instead of asking for an exit: a failed connection ends the update
  // but not the process.
  EXPECT_EQ(Run(port, &result), -1);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(port.Statuses(), (Strings{"Searching best Update Server", "Connecting to Update Server...",
                                      "Connecting to update server failed!"}));
  ASSERT_EQ(port.Messages().size(), 1u);
  EXPECT_EQ(port.Messages()[0].text,
            "Connecting to update server failed. Please download manual patch from official website!");
  EXPECT_EQ(port.Messages()[0].caption, "Auto Update");
  EXPECT_EQ(port.Notifications().back(), WindowNotification::UpdateFinished) << "the game may still be started";
}

TEST_F(UpdateFailureTest, ServerManifestUnobtainable) {
  // The rule refuses every request for the manifest while ver is still served, so a new version is
  // found but its patch info cannot be had.
  PublishedServer server(kClient, "v1", {"refuse:run_dest/VerComp.dat"});
  server.WriteConfig();
  test::RecordingPort port;
  EXPECT_EQ(Run(port), 3);
  ASSERT_EQ(port.Messages().size(), 1u);
  EXPECT_EQ(port.Messages()[0].text, "New version found. Unable to obtain patch info, please try again later!");
  EXPECT_EQ(port.Messages()[0].caption, ApplicationName());
  // ver once, then VerComp.dat three times: the manifest fetch is tried three times before the run
  // gives up with exit code 3.
  EXPECT_EQ(server.peer().Retrieved(),
            (Strings{"run_dest/ver", "run_dest/VerComp.dat", "run_dest/VerComp.dat", "run_dest/VerComp.dat"}));
  EXPECT_EQ(port.Statuses().back(), "New version found. Obtaining patch info...");
  // The version file downloaded by the check stays in the installation after this failure.
  EXPECT_TRUE(test::Exists("ver"));
}

TEST_F(UpdateFailureTest, FileFailingFourTimesEndsTheRun) {
  // A stream that zlib reports as corrupt.
  std::string corrupt = test::Gzip(std::string(5000, 'x') + "tail");
  // Flipping two bytes inside the compressed stream keeps its length but breaks its content.
  corrupt[12] ^= 0x7F;
  corrupt[13] ^= 0x7F;
  // Each case makes b.txt fail in a different way on every one of its fetches; the trailing 4 of
  // the rules matches the four fetches counted below, and the last two cases serve content that
  // either fails to unpack or unpacks to bytes the manifest does not list.
  const struct {
    const char* label;
    std::vector<std::string> rules;
    std::string servedB;  // what the server holds as b.txt instead of its published file
    std::string message;
  } cases[] = {
      {"stalled", {"stall:run_dest/b.txt:4"}, "", "Downloading timed out!"},
      {"dropped", {"drop:run_dest/b.txt:2:4"}, "", "Downloading timed out!"},
      {"never answered", {"silent:run_dest/b.txt:4"}, "", "Version verification timed out!"},
      {"corrupt", {}, corrupt, "Restoring files error!"},
      {"whole, but not what the manifest lists", {}, test::Gzip("tampered"), "Restoring files error!"},
  };
  for (const auto& c : cases) {
    test::ScopedWorkDir dir;
    WriteFile("b.txt", "old b");
    PublishedServer server(kClient, "v1", c.rules);
    // An empty servedB keeps the published b.txt; otherwise the replacement is written after
    // publishing, so the manifest still lists the original file's MD5 and size.
    if (!c.servedB.empty()) WriteFile(server.root() + "/run_dest/b.txt", c.servedB);
    server.WriteConfig();
    test::RecordingPort port;
    // Exit code 2 in every case: a file that fails all four of its fetches ends the run.
    EXPECT_EQ(Run(port), 2) << c.label;
    ASSERT_EQ(port.Messages().size(), 1u) << c.label;
    EXPECT_EQ(port.Messages()[0].text, c.message) << c.label;
    // a.txt was placed and recorded before b.txt's failures ended the run, while b.txt is neither
    // recorded nor overwritten.
    EXPECT_EQ(test::ReadFile("a.txt"), "first") << c.label << ": applied files stay";
    EXPECT_NE(test::ReadFile("VerInfo.rec").find("a.txt"), std::string::npos) << c.label;
    EXPECT_EQ(test::ReadFile("VerInfo.rec").find("b.txt"), std::string::npos) << c.label;
    EXPECT_EQ(test::ReadFile("b.txt"), "old b") << c.label << ": the target keeps its old content";
    // b.txt is fetched four times; c.txt may be fetched meanwhile, while b.txt is unpacked.
    const Strings fetched = server.peer().Retrieved();
    EXPECT_EQ(std::count(fetched.begin(), fetched.end(), "run_dest/b.txt"), 4) << c.label;
    // Only the first four fetches have a fixed order; after b.txt's first fetch, c.txt may be
    // fetched between b.txt's retries, so only b.txt's total is counted.
    EXPECT_EQ(Strings(fetched.begin(), fetched.begin() + 4),
              (Strings{"run_dest/ver", "run_dest/VerComp.dat", "run_dest/a.txt", "run_dest/b.txt"}))
        << c.label;
    // c.txt may or may not have been placed before the run ended; when it was, the record must
    // list it too.
    if (test::Exists("c.txt")) {
      EXPECT_NE(test::ReadFile("VerInfo.rec").find("c.txt"), std::string::npos) << c.label;
    }
  }
}

TEST_F(UpdateFailureTest, StallsThenSuccessDoNotCarryOver) {
  // a.txt stalls twice and b.txt three times, both fewer than the four failures that end a run, so
  // the run succeeds.
  PublishedServer server(kClient, "v1", {"stall:run_dest/a.txt:2", "stall:run_dest/b.txt:3"});
  server.WriteConfig();
  test::RecordingPort port;
  EXPECT_EQ(Run(port), -1);
  EXPECT_TRUE(test::ReadTree(".") == kClient);
  EXPECT_EQ(launcherState.filesDone, 3);
  // Retried fetches must not add their bytes again: bytesDone equals the listed total only if each
  // file counts once.
  EXPECT_EQ(launcherState.bytesDone, launcherState.totalBytes) << "retries count once";
}

TEST_F(UpdateFailureTest, ServerGoneDuringTheDownload) {
  PublishedServer server(kClient);
  server.WriteConfig();
  test::RecordingPort port;
  test::UpdaterProbe updater(&port);
  updater.Configure();
  ASSERT_EQ(updater.CheckVersion(), 1);
  // The version check ran against a live server; stopping it now makes UpdateFiles find no server.
  server.peer().Stop();
  updater.SetHooksEnabled(1);
  // RunExpectingExit catches the exit that UpdateFiles asks for and returns its code.
  EXPECT_EQ(test::RunExpectingExit([&] { updater.UpdateFiles(); }), 2);
  ASSERT_EQ(port.Messages().size(), 1u);
  EXPECT_EQ(port.Messages()[0].text, "Unable to connect to server!");
}

TEST_F(UpdateFailureTest, AgreementDeclined) {
  PublishedServer server(kClient);
  server.WriteConfig();
  test::RecordingPort port;
  // The port answers the agreement prompt with no.
  port.answer = false;
  // Declining exits with code 6 after only ver and VerComp.dat were fetched, and both files and
  // _TempData stay in the installation.
  EXPECT_EQ(Run(port), 6);
  EXPECT_EQ(server.peer().Retrieved(), (Strings{"run_dest/ver", "run_dest/VerComp.dat"}));
  for (const char* left : {"ver", "VerComp.dat", "_TempData"}) EXPECT_TRUE(test::Exists(left)) << left;
}

TEST_F(UpdateFailureTest, UnreadableConfigurationAndClosedUpdatePoint) {
  test::RecordingPort noConfig;
  // The fresh working directory has no Update.cfg yet, so reading the configuration fails with
  // exit code 5.
  EXPECT_EQ(Run(noConfig), 5);
  ASSERT_EQ(noConfig.Messages().size(), 1u);
  EXPECT_EQ(noConfig.Messages()[0].text, "Unable to read configuration file!");
  EXPECT_EQ(noConfig.Messages()[0].caption, ApplicationName());

  WriteFile("Update.cfg", "server_ipn=127.0.0.1\n");  // nothing for update point 1
  test::RecordingPort closed;
  uint32_t result = 99;
  // A closed update point also returns rather than exits, with result 0.
  EXPECT_EQ(Run(closed, &result), -1);
  EXPECT_EQ(result, 0u);
  ASSERT_EQ(closed.Messages().size(), 1u);
  EXPECT_EQ(closed.Messages()[0].text, "此区自动更新服务尚未开放，请点击 \"选择更新点\" 按钮更换网络接入!\n");
  // Unlike the unreachable-server case, a closed point does not end with UpdateFinished.
  EXPECT_NE(closed.Notifications().back(), WindowNotification::UpdateFinished);
}

// Below 1000 the figure is in bytes, with the singular byte for 1; from 1000 up it has one decimal
// in KB, MB or GB counted in powers of ten: 1 << 20 = 1048576 shows as 1.0 MB, 3 << 20 = 3145728
// as 3.1 MB, and 3 << 30 = 3221225472 as 3.2 GB.
TEST(DiskSpace, MessageUnits) {
  const struct {
    uint64_t needed;
    const char* figure;
  } cases[] = {
      {1, "1 byte"}, {999, "999 bytes"}, {1000, "1.0 KB"}, {1 << 20, "1.0 MB"}, {3 << 20, "3.1 MB"},
      {3ull << 30, "3.2 GB"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CAutoUpdater::DiskSpaceMessage(c.needed),
              std::string("Requires ") + c.figure + " space on your harddisk. Please delete some files to make space!");
}

}  // namespace
}  // namespace wyn
