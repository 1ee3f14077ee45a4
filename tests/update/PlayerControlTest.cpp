// The player in control of the download: pause and resume (in the same run, and across a run
// that was closed or killed), a speed limit set while the run goes on, and Ctrl-Z on the
// console; against the suite's real servers.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <thread>

#include "platform/TickCount.h"
#include "state/LauncherState.h"
#include "state/PlayerControls.h"
#include "state/RunReport.h"
#include "tests/support/ArchiveContent.h"
#include "tests/support/Spawn.h"
#include "tests/support/TempDir.h"
#include "tests/update/PublishedServer.h"
#include "tests/update/UpdateRunFixture.h"

namespace fs = std::filesystem;

namespace wyn {
namespace {

using test::PublishedServer;
using test::ReadFile;
using test::ReadTree;
using test::Transport;
using test::WriteFile;

// Connections this process holds to a TCP port on loopback (any state but a listening one).
int ConnectionsTo(int port) {
  char hex[8];
  std::snprintf(hex, sizeof hex, ":%04X", port);
  int count = 0;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    const std::string text = ReadFile(table);
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
      const std::string line = text.substr(at + 1, text.find('\n', at + 1) - at - 1);
      // "sl local rem st ...": the remote address is the third field.
      std::istringstream fields(line);
      std::string sl, local, remote, state;
      fields >> sl >> local >> remote >> state;
      if (remote.size() > 5 && remote.compare(remote.size() - 5, 5, hex) == 0 && state == "01") ++count;
    }
  }
  return count;
}

class PlayerControlTest : public test::UpdateRunFixture {
 protected:
  void TearDown() override {
    playerControls.Reset();
    UpdateRunFixture::TearDown();
  }
};

// Paused in the middle of a large file, several times, each pause longer than the stall limit:
// no connection is held meanwhile, the bar holds, no pause counts as a failed attempt, and each
// resume goes on from the byte where the file stood.
TEST_F(PlayerControlTest, APauseHoldsNoConnectionAndCountsNoAttempt) {
  for (const Transport transport : {Transport::Ftp, Transport::Http}) {
    SCOPED_TRACE(test::TransportName(transport));
    test::ScopedWorkDir install;
    const PublishedServer::Tree client = {{"data/big.pak", test::RandomBytes(900000, 1)}, {"readme.txt", "hello"}};
    PublishedServer server(client, "v1", {"--rate=300"}, transport);
    server.WriteConfig();
    std::atomic<bool> done{false};
    std::thread player([&] {
      // Five pauses of 1.5 s (the stall limit is 0.5 s here), each once the file has grown.
      for (int pause = 0; pause < 5 && !done; ++pause) {
        const int64_t before = launcherState.bytesDone;
        for (const uint32_t start = GetTickCount(); !done && GetTickCount() - start < 10000;) {
          if (launcherState.currentFile.Get() == "run_dest/data/big.pak" && launcherState.bytesDone > before + 60000)
            break;
          ::usleep(10000);
        }
        if (done) break;
        playerControls.SetPaused(true);
        ::usleep(300000);
        const int64_t held = launcherState.bytesDone;
        EXPECT_EQ(ConnectionsTo(server.peer().port()), 0) << "pause " << pause;
        ::usleep(1200000);
        EXPECT_EQ(launcherState.bytesDone.load(), held) << "the bar holds while paused";
        playerControls.SetPaused(false);
      }
    });
    test::RecordingPort port;
    const int code = Run(port);
    done = true;
    player.join();
    EXPECT_EQ(code, -1);
    EXPECT_EQ(runReport.outcome.load(), RunOutcome::Updated);
    EXPECT_TRUE(ReadTree(".") == client);
    const std::vector<long long> resumed = server.peer().RestOffsets();
    EXPECT_GE(resumed.size(), 3u) << "each resume goes on from its byte";
    for (long long offset : resumed) EXPECT_GT(offset, 0);
  }
}

// A large file's bytes outlive a run that is killed: the next run that wants the same content
// asks the server for the rest only, whichever release lists it. A kept part of other content
// is never continued.
TEST_F(PlayerControlTest, AKilledRunGoesOnFromTheByteWhereAFileStood) {
  for (const Transport transport : {Transport::Ftp, Transport::Http}) {
    SCOPED_TRACE(test::TransportName(transport));
    test::ScopedWorkDir install;
    PublishedServer::Tree client = {{"data/big.pak", test::RandomBytes(1500000, 2)}};
    PublishedServer server(client, "v1", {"--rate=400"}, transport);
    server.WriteConfig();
    const auto killWhenPartHas = [](int64_t bytes) {
      const pid_t pid = test::SpawnQuiet({WYN_UPDATE_BIN, "--accept-agreement"});
      std::error_code ec;
      for (const uint32_t start = GetTickCount(); GetTickCount() - start < 20000; ::usleep(20000)) {
        int64_t largest = 0;
        for (const auto& part : fs::directory_iterator(".wyn/partial", ec))
          largest = std::max<int64_t>(largest, static_cast<int64_t>(fs::file_size(part.path(), ec)));
        if (largest >= bytes) break;
      }
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    };
    killWhenPartHas(500000);
    server.peer().ClearLog();
    EXPECT_EQ(test::WaitForExit(test::SpawnQuiet({WYN_UPDATE_BIN, "--accept-agreement"})), 0);
    EXPECT_TRUE(ReadTree(".") == client);
    const std::vector<long long> resumed = server.peer().RestOffsets();
    ASSERT_EQ(resumed.size(), 1u);
    EXPECT_GE(resumed[0], 500000);
    EXPECT_FALSE(fs::exists(".wyn/partial")) << "nothing is kept once the file is in place";

    // Killed again in a release whose file then changes: the part is not the new file's.
    client["data/big.pak"] = test::RandomBytes(1500000, 3);
    server.Republish(client, "v2");
    killWhenPartHas(500000);
    server.Republish({{"data/big.pak", test::RandomBytes(1500000, 4)}}, "v3");
    server.peer().ClearLog();
    EXPECT_EQ(test::WaitForExit(test::SpawnQuiet({WYN_UPDATE_BIN, "--accept-agreement"})), 0);
    EXPECT_EQ(ReadFile("data/big.pak"), test::RandomBytes(1500000, 4));
    EXPECT_TRUE(server.peer().RestOffsets().empty()) << "a part of other content is never continued";

    // Killed in a release, and the next release leaves that file as it was: the part is the
    // file's content, whichever release lists it, and is continued.
    client = {{"data/big.pak", test::RandomBytes(1500000, 5)}, {"readme.txt", "v5"}};
    server.Republish(client, "v5");
    killWhenPartHas(500000);
    client["readme.txt"] = "v6";
    server.Republish(client, "v6");
    server.peer().ClearLog();
    EXPECT_EQ(test::WaitForExit(test::SpawnQuiet({WYN_UPDATE_BIN, "--accept-agreement"})), 0);
    EXPECT_TRUE(ReadTree(".") == client);
    const std::vector<long long> continued = server.peer().RestOffsets();
    ASSERT_EQ(continued.size(), 1u);
    EXPECT_GE(continued[0], 500000);
  }
}

// The speed limit the player sets while the run goes on: it holds within 10% over 30 s, and
// lifting it lets the rest come at once.
TEST_F(PlayerControlTest, ASpeedLimitSetDuringTheRunHolds) {
  test::ScopedWorkDir install;
  const PublishedServer::Tree client = {{"data/big.pak", test::RandomBytes(4000000, 5)}};
  // A server at 2 MB/s: the limit is set long before the file could be whole.
  PublishedServer server(client, "v1", {"--rate=2000"}, Transport::Http);
  server.WriteConfig();
  CFtpDownloader::transferTimings.stallMs = 5000;
  std::atomic<bool> done{false};
  double rate = 0;
  uint32_t liftedAt = 0;
  std::thread player([&] {
    while (!done && launcherState.currentFile.Get() != "run_dest/data/big.pak") ::usleep(1000);
    playerControls.SetRateCap(100000);
    ::sleep(1);  // the limit takes hold within a second
    const int64_t from = runReport.bytesOnWire;
    ::sleep(30);
    rate = static_cast<double>(runReport.bytesOnWire - from) / 30;
    playerControls.SetRateCap(0);
    liftedAt = GetTickCount();
  });
  test::RecordingPort port;
  EXPECT_EQ(Run(port), -1);
  const uint32_t end = GetTickCount();
  done = true;
  player.join();
  EXPECT_TRUE(ReadTree(".") == client);
  EXPECT_NEAR(rate, 100000, 10000);
  EXPECT_LT(end - liftedAt, 3000u) << "the rest comes once the limit is lifted";
}

// Ctrl-Z and fg on the console: a run stopped for longer than the server keeps idle
// connections goes on and completes when continued.
TEST(PlayerControl, AStoppedConsoleRunContinues) {
  for (const Transport transport : {Transport::Ftp, Transport::Http}) {
    SCOPED_TRACE(test::TransportName(transport));
    test::ScopedWorkDir install;
    const PublishedServer::Tree client = {{"data/big.pak", test::RandomBytes(600000, 6)}, {"readme.txt", "hello"}};
    std::vector<std::string> rules = {"--rate=200"};
    if (transport == Transport::Ftp) rules.push_back("--idle-timeout=1");
    PublishedServer server(client, "v1", rules, transport);
    server.WriteConfig();
    const pid_t pid = test::SpawnQuiet({WYN_UPDATE_BIN, "--accept-agreement"});
    ::sleep(1);
    ::kill(pid, SIGSTOP);
    ::sleep(4);
    ::kill(pid, SIGCONT);
    EXPECT_EQ(test::WaitForExit(pid), 0);
    EXPECT_TRUE(ReadTree(".") == client);
  }
}

}  // namespace
}  // namespace wyn
