/*
 * Tests how the updater chooses an update server and measures servers. Each selection test fills
 * the candidate list that matches the `launcherState.updatePoint` it sets, then checks which
 * `m_server` `SelectServer` or `Configure` leaves behind. `Configure` reads the config file, posts
 * status and notifications to the recording port, and probes every listed server. Web servers are
 * timed with `ConnectTime`. The echo prober is checked for the bytes of its request and for
 * matching each reply to its own probe.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <set>

#include "platform/TickCount.h"
#include "state/LauncherState.h"
#include "tests/support/ExitTrap.h"
#include "tests/support/RecordingPort.h"
#include "tests/support/TempDir.h"
#include "tests/support/UpdatePeer.h"
#include "tests/update/UpdaterProbe.h"
#include "transfer/CEchoProber.h"
#include "transfer/ConnectProber.h"

namespace wyn {
namespace {

using test::UpdaterProbe;

TEST(ServerSelection, FastestFirstThenRandom) {
  const std::vector<std::string> servers = {"a", "b", "c"};
  // Each row gives probe times per server (-1 for no answer), the rank asked for and the servers
  // that may come back. With {40, 15, 15}, ranks 0 to 2 give b, c, a, so ties keep list order. A
  // rank past the answering servers draws any server. With {10000, 20000, 9999} only c is ranked,
  // so times of 10000 or more count as no answer.
  const struct {
    std::vector<int32_t> times;
    uint16_t n;
    std::set<std::string> allowed;
  } table[] = {
      {{40, 15, 15}, 0, {"b"}},
      {{40, 15, 15}, 1, {"c"}},
      {{40, 15, 15}, 2, {"a"}},
      {{40, 15, 15}, 3, {"a", "b", "c"}},
      {{-1, -1, -1}, 0, {"a", "b", "c"}},
      {{10000, 20000, 9999}, 0, {"c"}},
      {{10000, 20000, 9999}, 1, {"a", "b", "c"}},
  };
  for (const auto& c : table) {
    UpdaterProbe updater(nullptr);
    updater.m_servers1 = servers;
    updater.m_echoTimes = c.times;
    launcherState.updatePoint = 1;
    // Twenty draws per row make a random choice outside the allowed set very likely to show.
    for (int draw = 0; draw < 20; ++draw) {
      updater.SelectServer(c.n);
      EXPECT_TRUE(c.allowed.count(updater.m_server)) << "n=" << c.n << " got " << updater.m_server;
    }
  }
  UpdaterProbe single(nullptr);
  single.m_servers2 = {"only"};
  single.m_echoTimes = {12};
  launcherState.updatePoint = 2;
  // A single server comes back for every rank, including ranks past the list's length.
  for (uint16_t n : {0, 1, 5}) {
    single.SelectServer(n);
    EXPECT_EQ(single.m_server, "only");
  }
}

TEST(ServerSelection, ClosedUpdatePoint) {
  test::ScopedWorkDir dir;
  test::WriteFile(kConfigFile, "server_ip=127.0.0.1\nskip_update=1\n");
  launcherState.updatePoint = 2;
  test::RecordingPort port;
  UpdaterProbe updater(&port);
  // `Configure` reports the closed update point by throwing `std::bad_exception`, whose `what()`
  // carries the user's message.
  try {
    updater.Configure();
    FAIL() << "no exception";
  } catch (const std::bad_exception& e) {
    EXPECT_STREQ(e.what(), "此区自动更新服务尚未开放，请点击 \"选择更新点\" 按钮更换网络接入!\n");
  }
  // Only the status posted before the failure is seen: no server search starts.
  EXPECT_EQ(port.Statuses(), std::vector<std::string>{"Please press the \"Update\" button to start the autopatch"});
}

TEST(ServerSelection, ConfigureProbesAndSetsTheLogin) {
  test::ScopedWorkDir dir;
  test::WriteFile(kConfigFile, "server_ip=127.0.0.1:2121\nserver_ip=127.0.0.2:2121\nrun=game -x\n");
  launcherState.Reset();
  launcherState.updatePoint = 1;
  test::RecordingPort port;
  UpdaterProbe updater(&port);
  updater.Configure();
  // One probe time is stored per `server_ip` line.
  EXPECT_EQ(updater.m_echoTimes.size(), 2u);
  EXPECT_EQ(updater.m_user, "zan");
  EXPECT_EQ(updater.m_password, "qim_tel");
  EXPECT_EQ(launcherState.gameProgram.Get(), "game -x");
  const auto n = port.Notifications();
  ASSERT_GE(n.size(), 2u);
  EXPECT_EQ(n[0], WindowNotification::ConfigLoaded);
  EXPECT_EQ(port.Statuses(), std::vector<std::string>{"Searching best Update Server"});
  // Both loopback servers answer almost at once, so either may rank first.
  EXPECT_TRUE(updater.m_server == "127.0.0.1:2121" || updater.m_server == "127.0.0.2:2121");
}

// Web servers are measured by the time their port takes to accept a connection: one whose
// port is closed answers at once, with a refusal, which is no answer: the one that accepts is
// asked first.
TEST(ServerSelection, AClosedPortIsRankedLast) {
  test::ScopedWorkDir dir;
  test::WriteFile("server/run_dest/ver", "v1");
  test::UpdatePeer open("server", {}, "qim_tel", test::Transport::Http);
  const std::string closed = "http://" + test::UnusedServerEntry();
  // The closed port is the number after the entry's last ':'. A refused connection gives -1, like
  // no answer at all.
  EXPECT_EQ(ConnectTime("127.0.0.1", static_cast<uint16_t>(std::stoi(closed.substr(closed.rfind(':') + 1))), 1000), -1);
  EXPECT_GE(ConnectTime("127.0.0.1", static_cast<uint16_t>(open.port()), 1000), 0);
  test::WriteFile(kConfigFile, "server_ip=" + closed + "\nserver_ip=" + open.entry() + "\n");
  launcherState.Reset();
  launcherState.updatePoint = 1;
  test::RecordingPort port;
  UpdaterProbe updater(&port);
  updater.Configure();
  EXPECT_EQ(updater.m_server, open.entry());
}

TEST(EchoProber, RequestAndLoopbackRoundTrip) {
  const std::vector<uint8_t> request = CEchoProber::BuildEchoRequest(0x1234, 0xA1B2C3D4);
  ASSERT_EQ(request.size(), 32u);
  EXPECT_EQ(request[0], 8);
  EXPECT_EQ(request[1], 0);
  EXPECT_EQ(request[4], 0x34) << "identifier in machine (little-endian) order";
  EXPECT_EQ(request[8], 0xD4) << "send time in machine order";
  EXPECT_EQ(std::string(request.begin() + 12, request.end()), std::string(20, 'E'));
  EXPECT_EQ(CEchoProber::Checksum(request.data(), request.size()), 0) << "a correct checksum sums to zero";

  CEchoProber prober(3000);
  if (!prober.ready()) GTEST_SKIP() << "no ICMP socket can be opened here (neither raw nor datagram)";
  for (const char* host : {"127.0.0.1", "127.0.0.7"}) {
    const int32_t ms = prober.Ping(host);
    EXPECT_GE(ms, 0) << host;
    EXPECT_LT(ms, 3000) << host;
  }
}

TEST(EchoProber, ALateReplyToAnotherProbeIsNotTaken) {
  CEchoProber prober(3000);
  if (!prober.ready() || !prober.rawSocket()) GTEST_SKIP() << "needs a raw ICMP socket (root)";
  // The reply to an earlier probe of another server, two seconds late, waits in the socket
  // when the next server is probed.
  std::vector<uint8_t> late = CEchoProber::BuildEchoRequest(static_cast<uint16_t>(::getpid() & 0xFFFF),
                                                            GetTickCount() - 2000, 0);
  // The request becomes an echo reply by setting the type to 0. The checksum field is zeroed
  // before the checksum is recomputed, because the sum covers that field too.
  late[0] = 0;  // echo reply
  late[2] = late[3] = 0;
  const uint16_t checksum = CEchoProber::Checksum(late.data(), late.size());
  // The checksum is copied in the order it was computed, so the reply sums to zero as the request
  // did.
  std::memcpy(&late[2], &checksum, 2);
  const int forger = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
  ASSERT_GE(forger, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::sendto(forger, late.data(), late.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(late.size()));
  ::close(forger);
  ::usleep(50000);
  const int32_t ms = prober.Ping("127.0.0.2");
  EXPECT_GE(ms, 0);
  // The forged reply carries this process's identifier and a send time two seconds back. Taking it
  // would report about 2000 ms.
  EXPECT_LT(ms, 1000) << "the late reply from 127.0.0.1 was taken for 127.0.0.2";
}

}  // namespace
}  // namespace wyn
