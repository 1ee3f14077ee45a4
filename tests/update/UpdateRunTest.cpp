/*
 * Runs whole updates, either through UpdateThreadProc in the test's process or through the
 * wyn-update program in a child process, against published test servers. The tests check what each
 * run leaves: a tree equal to the published one, ver.rec holding the release, VerInfo.rec listing
 * each file with its MD5 and size, and no working files. Runs are chained to show what carries
 * over between them: a second run fetches only ver, a new release fetches only changed files, a
 * refused file is fetched next time, and a killed run resumes from its record. Statuses,
 * notifications and counters are read from the RecordingPort and launcherState.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "manifest/CFileManifest.h"
#include "manifest/FileDigest.h"
#include "manifest/UpdateLog.h"
#include "platform/TickCount.h"
#include "state/LauncherState.h"
#include "tests/support/ExitTrap.h"
#include "tests/support/RecordingPort.h"
#include "tests/support/Spawn.h"
#include "tests/support/TempDir.h"
#include "tests/update/PublishedServer.h"
#include "tests/update/UpdateRunFixture.h"
#include "update/CAutoUpdater.h"
#include "update/UpdateDriver.h"

extern char** environ;

namespace wyn {
namespace {

using test::PublishedServer;
using test::ReadFile;
using test::ReadTree;
using test::WriteFile;
using Strings = std::vector<std::string>;

// A script, a 100000-byte binary in a nested folder, an empty file and a CRLF text; the listed
// sizes add up to 100000 + 20 + 7, the total checked below.
const PublishedServer::Tree kClient = {
    {"game", "#!/bin/sh\necho game\n"},
    {"data/texture/sky.bmp", test::RandomBytes(100000, 3)},
    {"data/empty.txt", ""},
    {"readme.txt", "hello\r\n"},
};

// One letter per notification, to compare whole sequences.
std::string Letters(const std::vector<WindowNotification>& notifications) {
  std::string s;
  // The letter is chosen by the notification's enumerator value, so the string's order must follow
  // the enumeration's.
  for (WindowNotification n : notifications) s += " TPFRNESUCVD"[static_cast<int>(n)];
  return s;
}


// Run calls UpdateThreadProc directly without catching an exit, so these tests only cover runs
// that return.
class UpdateRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    launcherState.Reset();
    launcherState.updatePoint = 1;
    // A short retry pause keeps retried fetches quick; TearDown restores the default timings so
    // later tests are unaffected.
    CAutoUpdater::updateTimings.retryPauseMs = 20;
  }
  void TearDown() override { CAutoUpdater::updateTimings = {}; }

  uint32_t Run(test::RecordingPort& port) {
    // Closes the log and clears incomplete before every run, because a second run in the same test
    // would otherwise inherit the first run's state.
    CloseLog();
    launcherState.incomplete = 0;
    return UpdateThreadProc(&port);
  }

  test::ScopedWorkDir install;
};

TEST_F(UpdateRunTest, FreshInstallationEndsIdenticalToThePublishedTree) {
  // The release name may contain a space; ver.rec gets it back whole, ended by CRLF.
  PublishedServer server(kClient, "v1 2026-12");
  server.WriteConfig();
  test::RecordingPort port;
  ASSERT_EQ(Run(port), 0u);

  EXPECT_TRUE(ReadTree(".") == kClient);
  EXPECT_EQ(ReadFile("ver.rec"), "v1 2026-12\r\n");
  // ver, VerComp.dat and _TempData are working files, removed once a run completes.
  for (const char* leftover : {"ver", "VerComp.dat", "_TempData"}) EXPECT_FALSE(test::Exists(leftover)) << leftover;
  std::string manifest = ReadFile("VerInfo.rec");
  // Each record line is the name, the MD5 text and the listed size, ended by CRLF.
  for (const auto& [name, content] : kClient)
    EXPECT_NE(manifest.find(name + "," + test::FileMd5(name) + "," + std::to_string(content.size()) + "\r\n"), std::string::npos)
        << name;

  EXPECT_EQ(port.Statuses(), (Strings{"Searching best Update Server", "Connecting to Update Server...",
                                      "Fetching Path Version...", "New version found. Obtaining patch info...",
                                      "Verifying version info...", "Update in progress...", "Update completed!"}));
  const std::string letters = Letters(port.Notifications());
  // Matched as a pattern because the repeated per-file group appears once for each of the four
  // files.
  EXPECT_TRUE(std::regex_match(letters, std::regex("CSSSSSTSFRNP(F(PR)+N){4}SEU"))) << letters;
  EXPECT_EQ(port.agreementAsked(), 1);
  EXPECT_EQ(launcherState.filesDone, 4);
  EXPECT_EQ(launcherState.totalFiles, 4);
  // bytesReceived counts the compressed files as served, unlike bytesDone, which counts the sizes
  // the manifest lists.
  int32_t compressed = 0;
  for (const auto& [name, content] : kClient)
    compressed += static_cast<int32_t>(std::filesystem::file_size(server.root() + "/run_dest/" + name));
  EXPECT_EQ(launcherState.bytesReceived, static_cast<uint32_t>(compressed)) << "the bytes that crossed the wire";
  EXPECT_EQ(launcherState.totalBytes, 100000 + 20 + 7);
  EXPECT_EQ(launcherState.bytesDone, launcherState.totalBytes) << "progress counts the listed sizes";
  // The current file is left at the last one fetched; readme.txt sorts last among the four names.
  EXPECT_EQ(launcherState.currentFile.Get(), "run_dest/readme.txt");
}

TEST_F(UpdateRunTest, SecondRunFindsTheClientCurrent) {
  PublishedServer server(kClient);
  server.WriteConfig();
  test::RecordingPort first;
  ASSERT_EQ(Run(first), 0u);
  // Forgets the first run's requests so that the second run's list stands alone.
  server.peer().ClearLog();

  test::RecordingPort second;
  ASSERT_EQ(Run(second), 0u);
  // With ver.rec matching the server's ver, the second run fetches only ver and hides the
  // agreement instead of asking for it.
  EXPECT_EQ(server.peer().Retrieved(), Strings{"run_dest/ver"});
  EXPECT_EQ(Letters(second.Notifications()), "CSSSU");
  EXPECT_EQ(second.agreementAsked(), 0);
  EXPECT_EQ(second.agreementHidden(), 1);
  // The downloaded ver is removed even when no update follows.
  EXPECT_FALSE(test::Exists("ver"));
}

TEST_F(UpdateRunTest, NewVersionFetchesOnlyWhatChanged) {
  PublishedServer server(kClient);
  server.WriteConfig();
  test::RecordingPort first;
  ASSERT_EQ(Run(first), 0u);

  // One changed file and one new one; the second run's fetch list holds only these two, in name
  // order, after ver and VerComp.dat.
  PublishedServer::Tree changed = kClient;
  changed["readme.txt"] = "changed";
  changed["new/file.dat"] = "new";
  server.Republish(changed, "v2");
  server.peer().ClearLog();
  test::RecordingPort second;
  ASSERT_EQ(Run(second), 0u);
  EXPECT_EQ(server.peer().Retrieved(),
            (Strings{"run_dest/ver", "run_dest/VerComp.dat", "run_dest/new/file.dat", "run_dest/readme.txt"}));
  EXPECT_TRUE(ReadTree(".") == changed);
  EXPECT_EQ(ReadFile("ver.rec"), "v2\r\n");
}

TEST_F(UpdateRunTest, RefusedFileLeavesTheRunIncompleteAndIsFetchedNextTime) {
  // Any negative reply to the file's request is a refusal.
  for (const char* rule : {"refuse:run_dest/data/empty.txt:1", "reply:run_dest/data/empty.txt:451:1",
                           "reply:run_dest/data/empty.txt:425:1", "reply:run_dest/data/empty.txt:553:1"}) {
    // A fresh directory and a fresh state for each rule, so each rule's two runs start from an
    // empty installation.
    test::ScopedWorkDir dir;
    launcherState.Reset();
    launcherState.updatePoint = 1;
    PublishedServer server(kClient, "v1", {rule});
    server.WriteConfig();
    test::RecordingPort first;
    // A refused file does not fail the run: it counts as done in both files and bytes, stays out
    // of VerInfo.rec, and is listed once in skippedFiles.
    ASSERT_EQ(Run(first), 0u) << rule;
    EXPECT_FALSE(test::Exists("data/empty.txt")) << rule;
    EXPECT_FALSE(test::Exists("ver.rec")) << rule << ": the next run must check again";
    EXPECT_EQ(launcherState.filesDone, 4) << rule;
    EXPECT_EQ(launcherState.bytesDone, launcherState.totalBytes) << rule;
    EXPECT_EQ(ReadFile("VerInfo.rec").find("data/empty.txt"), std::string::npos) << rule;
    ASSERT_EQ(launcherState.skippedFiles.Get().size(), 1u) << rule;
    EXPECT_EQ(launcherState.skippedFiles.Get()[0].name, "data/empty.txt") << rule;

    server.peer().ClearLog();
    test::RecordingPort second;
    ASSERT_EQ(Run(second), 0u) << rule;
    // The second run fetches only the file that is missing from the record.
    EXPECT_EQ(server.peer().Retrieved(), (Strings{"run_dest/ver", "run_dest/VerComp.dat", "run_dest/data/empty.txt"}))
        << rule;
    EXPECT_TRUE(ReadTree(".") == kClient) << rule;
    EXPECT_EQ(ReadFile("ver.rec"), "v1\r\n") << rule;
  }
}

TEST_F(UpdateRunTest, NamesThatLeaveTheInstallationAreNeverWritten) {
  PublishedServer server(PublishedServer::Tree{{"inside.txt", "ok"}});
  // A hostile manifest: the files exist on the server, their names point outside.
  WriteFile(server.root() + "/escape.txt", "x");
  const std::string manifest = "run_dest\r\ninside.txt,444bcb3a3fcf8389296c49467f27e1d6,2\r\n../escape.txt,0123456789abcdef0123456789abcdef,1\r\n"
                               "/tmp/wyn-absolute-escape.txt,0123456789abcdef0123456789abcdef,1\r\n";
  // Written over the published VerComp.dat, so the server serves this manifest instead.
  test::RunCommand("printf '" + manifest + "' | gzip -c > '" + server.root() + "/run_dest/VerComp.dat'");
  server.WriteConfig();
  test::RecordingPort port;
  ASSERT_EQ(Run(port), 0u);

  EXPECT_EQ(ReadFile("inside.txt"), "ok");
  EXPECT_FALSE(test::Exists("../escape.txt"));
  EXPECT_FALSE(test::Exists("/tmp/wyn-absolute-escape.txt"));
  // No request for a name containing .. ever reaches the server.
  for (const std::string& path : server.peer().Retrieved()) EXPECT_EQ(path.find(".."), std::string::npos) << path;
  const std::string log = ReadFile("ulog.txt");
  EXPECT_NE(log.find("Refused <../escape.txt>: the name leaves the installation directory"), std::string::npos) << log;
  EXPECT_NE(log.find("Refused </tmp/wyn-absolute-escape.txt>"), std::string::npos) << log;
  EXPECT_FALSE(test::Exists("ver.rec")) << "the run is incomplete";
  // The refused names still count as done: three entries, all counted.
  EXPECT_EQ(launcherState.filesDone, 3);
}

TEST_F(UpdateRunTest, SkipUpdateTouchesNoServer) {
  PublishedServer server(kClient);
  // skip_update=1 in the configuration ends the run before any server is contacted.
  server.WriteConfig("skip_update=1\n");
  test::RecordingPort port;
  ASSERT_EQ(Run(port), 0u);
  EXPECT_TRUE(server.peer().Retrieved().empty());
  EXPECT_EQ(port.agreementHidden(), 1);
  EXPECT_EQ(Letters(port.Notifications()), "CSU");
}

// Runs wyn-update in the current directory; returns its pid.
pid_t StartConsoleUpdate() { return test::SpawnQuiet({WYN_UPDATE_BIN, "--accept-agreement"}); }

TEST_F(UpdateRunTest, KilledUpdateResumesWithTheRest) {
  PublishedServer::Tree client;
  // Five 50000-byte files that are each fetched separately.
  for (int i = 1; i <= 5; ++i) client["part" + std::to_string(i) + ".bin"] = test::RandomBytes(50000, i);
  // The third file hangs once, so the first run can be killed while it waits for it.
  PublishedServer server(client, "v1", {"stall:run_dest/part3.bin:1"});
  server.WriteConfig();

  const pid_t pid = StartConsoleUpdate();
  ASSERT_GT(pid, 0);
  // During the run the record is VerInfo.rec and the journal of what was put in place since.
  const auto record = [] { return ReadFile("VerInfo.rec") + ReadFile(kRecordJournal); };
  const uint32_t start = GetTickCount();
  while (record().find("part2.bin") == std::string::npos && GetTickCount() - start < 20000) usleep(10000);
  usleep(200000);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);

  const std::string recorded = record();
  EXPECT_NE(recorded.find("part1.bin," + test::FileMd5("part1.bin")), std::string::npos) << recorded;
  EXPECT_NE(recorded.find("part2.bin," + test::FileMd5("part2.bin")), std::string::npos) << recorded;
  EXPECT_EQ(recorded.find("part3.bin"), std::string::npos) << recorded;
  // A killed run never writes ver.rec, so the next run checks the release again.
  EXPECT_FALSE(test::Exists("ver.rec"));

  server.peer().ClearLog();
  const pid_t again = StartConsoleUpdate();
  int status = 0;
  waitpid(again, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The resumed run fetches only the files not yet recorded, starting with the one that stalled.
  EXPECT_EQ(server.peer().Retrieved(), (Strings{"run_dest/ver", "run_dest/VerComp.dat", "run_dest/part3.bin",
                                                "run_dest/part4.bin", "run_dest/part5.bin"}));
  EXPECT_TRUE(ReadTree(".") == client);
  EXPECT_EQ(ReadFile("ver.rec"), "v1\r\n");
}

}  // namespace
}  // namespace wyn
