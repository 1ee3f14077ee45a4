// Transfers at the limits: slow lines, several connections, kills, resumed and huge files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "manifest/CFileManifest.h"
#include "manifest/FileDigest.h"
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

namespace fs = std::filesystem;

namespace wyn {
namespace {

using test::PublishedServer;
using test::ReadFile;
using test::ReadTree;
using test::WriteFile;

// What VerInfo.rec and the journal of an update under way claim: name -> digest, the later
// line winning, a last line without its line end not taken.
std::map<std::string, std::string> Claims() {
  std::map<std::string, std::string> claims;
  for (const std::string& path : {std::string(kLocalManifest), std::string(kRecordJournal)}) {
    const std::string text = ReadFile(path);
    size_t start = path == kLocalManifest ? text.find('\n') + 1 : 0;  // after the first line
    for (size_t end; start < text.size() && (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string line = text.substr(start, end - start);
      // The journal's recorded files are its "R " lines ("I " says a file is about to be put
      // in place: no claim yet).
      if (path == kRecordJournal) {
        if (line.rfind("R ", 0) != 0) continue;
        line.erase(0, 2);
      }
      const size_t comma = line.find(',');
      if (comma == std::string::npos) continue;
      claims[line.substr(0, comma)] = line.substr(comma + 1, 32);
    }
  }
  return claims;
}

class TransferTest : public test::UpdateRunFixture {
 protected:
  void SetUp() override {
    UpdateRunFixture::SetUp();
    CFtpDownloader::transferTimings.stallMs = 1000;
    CFtpDownloader::transferTimings.connectMs = CFtpDownloader::Timings{}.connectMs;
  }
};

TEST_F(TransferTest, SlowButSteadyLinesComplete) {
  // Each file takes about 1.5 s at 30 KB/s, longer than the stall limit of 1 s in all: only a
  // block that does not come in time is a stall, never a file that takes its time.
  const PublishedServer::Tree client = {{"a.pak", test::RandomBytes(45000, 1)}, {"b.pak", test::RandomBytes(45000, 2)}};
  for (const char* parallel : {"parallel=1", "parallel=2"}) {
    test::ScopedWorkDir install;
    PublishedServer server(client, "v1", {"--rate=30"});
    server.WriteConfig(std::string(parallel) + "\n");
    test::RecordingPort port;
    ASSERT_EQ(Run(port), -1) << parallel;
    EXPECT_TRUE(port.Messages().empty()) << parallel;
    EXPECT_TRUE(ReadTree(".") == client) << parallel;
    EXPECT_EQ(server.peer().Retrieved().size(), 4u) << parallel << ": no file was fetched twice";
    EXPECT_EQ(launcherState.filesDone, 2) << parallel;
    EXPECT_EQ(launcherState.bytesDone, launcherState.totalBytes) << parallel;
    const std::vector<int64_t> progress = port.Progress();
    for (size_t i = 1; i < progress.size(); ++i) {
      EXPECT_GE(progress[i], progress[i - 1]) << parallel << " at " << i;
    }
  }
}

TEST_F(TransferTest, KilledRunsResumeAndEndIdentical) {
  PublishedServer::Tree client;
  for (int i = 0; i < 40; ++i) client["d" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".bin"] = test::RandomBytes(30000 + 700 * i, i);
  for (const char* parallel : {"parallel=1", "parallel=3"}) {
    test::ScopedWorkDir install;
    PublishedServer server(client, "v1", {"--rate=300"});
    server.WriteConfig(std::string(parallel) + "\n");
    const pid_t pid = test::SpawnQuiet({WYN_UPDATE_BIN, "--accept-agreement"});
    for (const uint32_t start = GetTickCount(); Claims().size() < 8 && GetTickCount() - start < 30000;) usleep(5000);
    kill(pid, SIGKILL);
    test::WaitForExit(pid);

    // The record never claims a file that is not whole in place.
    const auto claims = Claims();
    EXPECT_GE(claims.size(), 8u) << parallel;
    EXPECT_LT(claims.size(), client.size()) << parallel << ": the kill came too late to tell";
    for (const auto& [name, digest] : claims) EXPECT_EQ(test::FileMd5(name), digest) << parallel << ": " << name;

    std::string out;
    EXPECT_EQ(test::RunCommand(std::string(WYN_UPDATE_BIN) + " --accept-agreement </dev/null", &out), 0) << parallel << "\n" << out;
    EXPECT_TRUE(ReadTree(".") == client) << parallel;
    EXPECT_EQ(ReadFile("ver.rec"), "v1\r\n") << parallel;
    EXPECT_FALSE(test::Exists(kRecordJournal)) << parallel;
    EXPECT_FALSE(test::Exists(".wyn/tmp")) << parallel;
  }
}

TEST_F(TransferTest, ACutTransferGoesOnFromTheCut) {
  const std::string big = test::RandomBytes(64 << 20, 9);
  const PublishedServer::Tree client = {{"big.pak", big}, {"small.txt", "small"}};
  const struct {
    const char* label;
    std::vector<std::string> rules;
  } cases[] = {
      {"the server resumes", {"drop:run_dest/big.pak:33554432:1"}},
      {"the server will not resume: the file comes whole again", {"drop:run_dest/big.pak:33554432:1", "--no-rest"}},
  };
  for (const auto& c : cases) {
    test::ScopedWorkDir install;
    PublishedServer server(client, "v1", c.rules);
    server.WriteConfig();
    test::RecordingPort port;
    ASSERT_EQ(Run(port), -1) << c.label;
    EXPECT_TRUE(ReadFile("big.pak") == big) << c.label;
    const std::vector<long long> rests = server.peer().RestOffsets();
    ASSERT_EQ(rests.size(), 1u) << c.label << ": the second attempt asks to go on from the cut";
    EXPECT_GT(rests[0], 30 << 20) << c.label;
    EXPECT_LE(rests[0], 32 << 20) << c.label;
    // Fetched twice in all: cut, then once more (from the cut, or whole when the server will
    // not resume); a resumed transfer written at the wrong place would be fetched a third time.
    const std::vector<std::string> fetched = server.peer().Retrieved();
    EXPECT_EQ(std::count(fetched.begin(), fetched.end(), "run_dest/big.pak"), 2) << c.label;
    EXPECT_EQ(launcherState.bytesDone, launcherState.totalBytes) << c.label;
    EXPECT_EQ(launcherState.filesDone, 2) << c.label << ": each file counted once it is done";
  }
}

TEST_F(TransferTest, FilesOfThreeGibibytes) {
  test::ScopedWorkDir install;
  struct statvfs volume {};
  ASSERT_EQ(::statvfs(".", &volume), 0);
  if (static_cast<uint64_t>(volume.f_bavail) * volume.f_frsize < (12ull << 30))
    GTEST_SKIP() << "less than 12 GiB free here: the 3 GiB file needs room for its copy and its installed file";
  // A sparse file: it costs no disk in the client tree; the installed one is written whole.
  PublishedServer server(PublishedServer::Tree{{"small.txt", "small"}});
  const uint64_t size = 3ull << 30;
  {
    std::ofstream(server.clientDir() + "/huge.pak").close();
    fs::resize_file(server.clientDir() + "/huge.pak", size);
  }
  std::string out;
  ASSERT_EQ(test::RunCommand(std::string(WYN_PUBLISH_BIN) + " '" + server.clientDir() + "' '" + server.root() +
                                 "' --release v2 --no-torrent",
                             &out),
            0)
      << out;
  const std::string manifest = ReadFile(server.root() + "/run_dest/VerComp.dat");
  server.WriteConfig();
  EXPECT_EQ(test::RunCommand(std::string(WYN_UPDATE_BIN) + " --accept-agreement </dev/null", &out), 0) << out;
  EXPECT_EQ(fs::file_size("huge.pak"), size);
  EXPECT_NE(ReadFile("VerInfo.rec").find("huge.pak,c698c87fb53058d493492b61f4c74189,3221225472\r\n"), std::string::npos)
      << "the size is written whole";
  EXPECT_EQ(test::RunCommand(std::string(WYN_UPDATE_BIN) + " --verify </dev/null", &out), 0) << out;
  EXPECT_NE(out.find("2 files intact"), std::string::npos) << out;
}

}  // namespace
}  // namespace wyn
