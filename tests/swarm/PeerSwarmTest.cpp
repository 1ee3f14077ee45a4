// What the swarm claims of a plan: a file the torrent lists within the bound the launcher holds
// it to, and nothing else (a torrent that lists a file larger than its bound could fill the
// disk with it).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "swarm/PeerSwarm.h"
#include "swarm/ReleaseTorrent.h"
#include "tests/support/TempDir.h"

namespace wyn {
namespace {

TEST(PeerSwarm, ClaimsAFileOnlyWithinItsBoundAndOnlyWhatTheTorrentLists) {
  test::ScopedWorkDir dir;
  test::WriteFile("server/run_dest/data/level.pak", std::string(300000, 'x'));
  test::WriteFile("server/run_dest/readme.txt", "text");
  std::string why;
  const std::string torrent = MakeReleaseTorrent("server", {"data/level.pak", "readme.txt"}, {}, why);
  ASSERT_FALSE(torrent.empty()) << why;
  std::vector<TorrentFile> files;
  ASSERT_TRUE(ReadReleaseTorrent(torrent, files, why)) << why;
  ASSERT_EQ(files.size(), 2u) << "pad files are left out";
  EXPECT_EQ(files[0].name, "data/level.pak");
  EXPECT_EQ(files[0].size, 300000);

  PeerSwarm::Options options;
  options.folder = "swarm";
  options.settings.address = "127.0.0.1";  // loopback only: no discovery, no port mapping
  options.settings.port = 0;
  options.settings.localDiscovery = false;
  const std::vector<SwarmWant> wants = {
      {"data/level.pak", 300000},   // exactly its bound
      {"data/level.pak", 299999},   // a byte under what the torrent lists
      {"missing.txt", 1000},        // not in the torrent
      {"readme.txt", 4},
  };
  for (size_t k = 0; k < wants.size(); ++k) {
    SCOPED_TRACE(k);
    std::unique_ptr<PeerSwarm> swarm = PeerSwarm::Join(options, torrent, {wants[k]}, why);
    ASSERT_TRUE(swarm) << why;
    EXPECT_EQ(swarm->Claims(0), k == 0 || k == 3);
  }
  EXPECT_FALSE(PeerSwarm::Join(options, "d4:infoe", {}, why)) << "a torrent that cannot be read";
}

// The player's choice of what other players get holds while the swarm runs: "Off" sends them
// nothing, a choice made afterwards lets them have it.
TEST(PeerSwarm, APlayerThatSharesNothingSendsNothingUntilItSharesAgain) {
  test::ScopedWorkDir dir;
  const std::string content = test::RandomBytes(2 * 1024 * 1024, 5);
  test::WriteFile("seed/run_dest/level.pak", content);
  std::string why;
  const std::string torrent = MakeReleaseTorrent("seed", {"level.pak"}, {}, why);
  ASSERT_FALSE(torrent.empty()) << why;
  const std::vector<SwarmWant> wants = {{"level.pak", static_cast<int64_t>(content.size())}};
  PeerSwarm::Options options;
  options.settings.address = "127.0.0.1";  // loopback only: no discovery, no port mapping
  options.settings.port = 0;
  options.settings.localDiscovery = false;
  options.stallMs = 60000;

  auto limit = std::make_shared<std::atomic<int64_t>>(-1);
  PeerSwarm::Options seeding = options;
  seeding.folder = "seed";
  seeding.uploadLimit = [limit] { return limit->load(); };
  std::unique_ptr<PeerSwarm> seeder = PeerSwarm::Join(seeding, torrent, wants, why);
  ASSERT_TRUE(seeder) << why;
  seeder->Start({});
  ASSERT_GT(seeder->ListenPort(), 0);

  PeerSwarm::Options fetching = options;
  fetching.folder = "fetch";
  fetching.knownPeers = {"127.0.0.1:" + std::to_string(seeder->ListenPort())};
  std::unique_ptr<PeerSwarm> player = PeerSwarm::Join(fetching, torrent, wants, why);
  ASSERT_TRUE(player) << why;
  std::atomic<bool> whole{false};
  PeerSwarm::Events events;
  events.completed = [&whole](size_t, const std::string&) { whole = true; };
  player->Start(events);

  const auto waitFor = [](const std::function<bool()>& done, int seconds) {
    for (int k = 0; k < seconds * 10 && !done(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return done();
  };
  ASSERT_TRUE(waitFor([&] { return player->Peers() > 0; }, 10)) << "the players never met";
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(player->Traffic().peerBytes, 0);
  EXPECT_EQ(seeder->Uploaded(), 0);

  limit->store(0);
  ASSERT_TRUE(waitFor([&] { return whole.load(); }, 30));
  EXPECT_EQ(test::ReadFile("fetch/run_dest/level.pak"), content);
  EXPECT_GT(seeder->Uploaded(), 0);
}

}  // namespace
}  // namespace wyn
