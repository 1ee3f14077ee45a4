// What the swarm claims of a plan: a file the torrent lists within the bound the launcher holds
// it to, and nothing else (a torrent that lists a file larger than its bound could fill the
// disk with it).
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace wyn
