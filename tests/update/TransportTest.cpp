// The same update cases over every transport a server may speak: FTP, HTTP and HTTPS, each
// against its own real server with the same misbehaviour rules.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "manifest/CFileManifest.h"
#include "platform/TickCount.h"
#include "state/LauncherState.h"
#include "tests/support/RecordingPort.h"
#include "tests/support/Spawn.h"
#include "tests/support/TempDir.h"
#include "tests/update/PublishedServer.h"
#include "tests/update/UpdateRunFixture.h"

namespace wyn {
namespace {

using test::PublishedServer;
using test::ReadFile;
using test::ReadTree;
using test::Transport;
using Strings = std::vector<std::string>;

// One letter per notification, to compare whole sequences.
std::string Letters(const std::vector<WindowNotification>& notifications) {
  // Each notification's integer value picks one character of this string, so two runs give equal
  // strings only when they raised the same notifications in the same order.
  std::string s;
  for (WindowNotification n : notifications) s += " TPFRNESUCVD"[static_cast<int>(n)];
  return s;
}

// What one case came to over one transport.
struct Outcome {
  // Run's result for the case; the FTP run must give -1, and each web run must give the same as
  // FTP.
  int exitCode = 0;
  std::string notifications;
  PublishedServer::Tree tree;
  // Paths the server logged as retrieved, in order, so a file fetched again after a cut, a stall
  // or a refusal appears twice and must do so alike on every transport.
  Strings fetched;
  // Number of requests to go on from an offset, so a resumed transfer over FTP must be resumed
  // over HTTP and HTTPS too.
  size_t resumes = 0;
};

class TransportTest : public test::UpdateRunFixture {};

// Each case runs once per transport, in a fresh directory against a fresh server; FTP's outcome is
// the reference that HTTP and HTTPS must match in every field of Outcome.
TEST_F(TransportTest, EveryCaseEndsTheSameOverEveryTransport) {
  const PublishedServer::Tree v1 = {{"readme.txt", "hello\r\n"},
                                    {"data/a.bin", test::RandomBytes(70000, 1)},
                                    {"data/big.pak", test::RandomBytes(400000, 2)},
                                    {"empty.txt", ""}};
  PublishedServer::Tree v2 = v1;
  v2["data/a.bin"] = test::RandomBytes(80000, 3);
  v2["new.txt"] = "new";
  const struct {
    const char* label;
    Strings rules;
    bool patch;  // installed at v1 first, then updated to v2
  } cases[] = {
      {"fresh installation", {}, false},
      {"patch", {}, true},
      {"a refused file", {"refuse:run_dest/data/a.bin"}, false},
      {"a transfer cut short", {"drop:run_dest/data/big.pak:200000:1"}, false},
      {"a transfer cut short, from a server that will not resume", {"drop:run_dest/data/big.pak:200000:1", "--no-rest"},
       false},
      {"a stalled transfer", {"stall:run_dest/data/a.bin:1"}, false},
      {"a server that takes the request and never answers", {"silent:run_dest/data/a.bin:1"}, false},
  };
  for (const auto& c : cases) {
    std::map<Transport, Outcome> outcomes;
    for (const Transport transport : test::kEveryTransport) {
      SCOPED_TRACE(std::string(c.label) + " over " + test::TransportName(transport));
      test::ScopedWorkDir install;
      // The misbehaviour rules hold from the first run on; a patch case has none.
      PublishedServer server(v1, "v1", c.patch ? Strings{} : c.rules, transport);
      server.WriteConfig();
      test::RecordingPort first;
      // The patch case installs v1 first, then republishes; clearing the log leaves fetched and
      // resumes counting only the update to v2.
      if (c.patch) {
        ASSERT_EQ(Run(first), -1);
        server.Republish(v2, "v2");
        server.peer().ClearLog();
      }
      test::RecordingPort port;
      Outcome& o = outcomes[transport];
      const uint32_t start = GetTickCount();
      o.exitCode = Run(port);
      // A server that holds a transfer (stalled, silent) is given up after the stall time,
      // never waited out.
      EXPECT_LT(GetTickCount() - start, 20000u);
      o.notifications = Letters(port.Notifications());
      o.tree = ReadTree(".");
      o.fetched = server.peer().Retrieved();
      o.resumes = server.peer().RestOffsets().size();
      // Every case, a misbehaving server included, must end without a message box; the streamed
      // front() is evaluated only when the expectation fails, that is when messages exist.
      EXPECT_TRUE(port.Messages().empty()) << port.Messages().front().text << ": " << port.Messages().front().detail;
    }
    const Outcome& ftp = outcomes[Transport::Ftp];
    EXPECT_EQ(ftp.exitCode, -1) << c.label;
    // With misbehaviour rules the FTP tree is not held to a release here; only the comparison with
    // the web trees below pins it.
    EXPECT_TRUE(ftp.tree == (c.patch ? v2 : v1) || !c.rules.empty()) << c.label;
    for (const Transport transport : {Transport::Http, Transport::Https}) {
      const Outcome& web = outcomes[transport];
      const std::string label = std::string(c.label) + " over " + test::TransportName(transport);
      EXPECT_EQ(web.exitCode, ftp.exitCode) << label;
      EXPECT_TRUE(web.tree == ftp.tree) << label << ": the trees differ";
      EXPECT_EQ(web.notifications, ftp.notifications) << label;
      EXPECT_EQ(web.fetched, ftp.fetched) << label;
      EXPECT_EQ(web.resumes, ftp.resumes) << label;
    }
  }
}

// A run killed during a slow transfer goes on with the rest, over every transport.
TEST_F(TransportTest, AKilledRunResumesOverEveryTransport) {
  PublishedServer::Tree client;
  for (int i = 1; i <= 5; ++i) client["part" + std::to_string(i) + ".bin"] = test::RandomBytes(30000, i);
  for (const Transport transport : test::kEveryTransport) {
    SCOPED_TRACE(test::TransportName(transport));
    test::ScopedWorkDir install;
    // At this rate each 30000-byte file takes about half a second, so the run is still under way
    // when part2 is recorded.
    PublishedServer server(client, "v1", {"--rate=60"}, transport);
    server.WriteConfig();
    const pid_t pid = test::SpawnQuiet({WYN_UPDATE_BIN, "--accept-agreement"});
    // A recorded file may be claimed in VerInfo.rec or in the journal of the update under way, so
    // both are searched.
    const auto record = [] { return ReadFile("VerInfo.rec") + ReadFile(kRecordJournal); };
    for (const uint32_t start = GetTickCount();
         record().find("part2.bin,") == std::string::npos && GetTickCount() - start < 20000;)
      usleep(10000);
    // SIGKILL gives the run no chance to finish or tidy up.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // ver.rec is absent after the kill, so the killed run never reached its end.
    EXPECT_FALSE(test::Exists("ver.rec"));
    // Cleared so that Retrieved lists only what the second run fetches.
    server.peer().ClearLog();
    EXPECT_EQ(test::WaitForExit(test::SpawnQuiet({WYN_UPDATE_BIN, "--accept-agreement"})), 0);
    EXPECT_TRUE(ReadTree(".") == client);
    // part1 and part2 were recorded before the kill, so the second run must take them as in place
    // and fetch only the rest.
    for (const std::string& path : server.peer().Retrieved()) {
      EXPECT_NE(path, "run_dest/part1.bin");
      EXPECT_NE(path, "run_dest/part2.bin");
    }
  }
}

}  // namespace
}  // namespace wyn
