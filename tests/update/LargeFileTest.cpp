// A game archive larger than 2 GiB that does not compress (a packed archive, a video), from
// publishing to the installed file.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "manifest/FileDigest.h"
#include "platform/GzipFormat.h"
#include "tests/support/NginxPeer.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace wyn {
namespace {

// Free bytes where the test works.
uint64_t FreeBytes(const std::string& path) {
  struct statvfs volume {};
  // f_bavail counts the blocks an unprivileged user may still use, in units of f_frsize; if
  // statvfs fails the result is 0, so the test skips instead of running.
  return ::statvfs(path.c_str(), &volume) == 0 ? static_cast<uint64_t>(volume.f_bavail) * volume.f_frsize : 0;
}

TEST(LargeFiles, AnArchiveWhosePackedSizePasses2GiBInstalls) {
  test::ScopedWorkDir dir;
  // The client, the served tree, the kept part and the installed file: four copies at most.
  const int64_t size = (int64_t{2} << 30) + (int64_t{64} << 20);
  // Five times the size, about 10.3 GiB, must be free.
  if (FreeBytes(".") < 5 * static_cast<uint64_t>(size)) GTEST_SKIP() << "not enough free disk for four copies of 2.1 GiB";
  fs::create_directories("client/data");
  {
    std::ofstream archive("client/data/archive.pak", std::ios::binary);
    // Each chunk gets its own seed (1 to 33), so no chunk repeats another and the data stays
    // incompressible; the loop stops with written equal to size.
    for (int64_t written = 0, seed = 1; written < size; written += int64_t{64} << 20, ++seed)
      archive << test::RandomBytes(size_t{64} << 20, static_cast<uint32_t>(seed));
  }
  test::WriteFile("client/readme.txt", "a large release\n");
  std::string out;
  ASSERT_EQ(test::RunCommand(std::string(WYN_PUBLISH_BIN) + " client server --release 2.0 --keep-patches 0 --no-torrent", &out), 0) << out;
  const int64_t packed = static_cast<int64_t>(fs::file_size("server/run_dest/data/archive.pak"));
  // Above 2^31 the packed size no longer fits a signed 32-bit offset.
  EXPECT_GT(packed, int64_t{1} << 31) << "the test's file passes 2 GiB as it travels";
  // Incompressible input grows a little when gzipped, so the packed file is checked against the
  // bound for size input bytes.
  EXPECT_LE(packed, GzipBound(size)) << "what the publisher wrote fits what every launcher allows";

  test::NginxPeer nginx(fs::absolute("server").string());
  fs::create_directory("install");
  test::WriteFile("install/Update.cfg", "server_ip=" + nginx.httpOrigin() + "\nrun=game\n");
  ASSERT_EQ(test::RunCommand("cd install && " + std::string(WYN_UPDATE_BIN) + " --accept-agreement </dev/null 2>&1", &out), 0)
      << out;
  // 2,214,592,512 bytes plus the readme reads as 2.2 GB in decimal units.
  EXPECT_NE(out.find("updated to 2.0: 2 files, 2.2 GB"), std::string::npos) << out;
  EXPECT_EQ(static_cast<int64_t>(fs::file_size("install/data/archive.pak")), size);
  char installed[kDigestTextSize], published[kDigestTextSize];
  ASSERT_TRUE(GetFileDigest("install/data/archive.pak", installed));
  ASSERT_TRUE(GetFileDigest("client/data/archive.pak", published));
  EXPECT_STREQ(installed, published);
  size_t asked = 0;
  // The trailing space makes the match exact to this path, and find()==0 requires the request to
  // start with it.
  for (const std::string& request : nginx.Requests()) asked += request.find("GET /run_dest/data/archive.pak ") == 0;
  EXPECT_EQ(asked, 1u) << "fetched once";
}

}  // namespace
}  // namespace wyn
