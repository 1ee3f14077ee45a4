/*
 * Checks that ParseServerEntry reads host[:port] with 21 as the default port, refusing an empty
 * host, an empty port, port 0 and ports above 65535. It also checks BuildFtpUrl's escaping of the
 * path, and that IsSafeEntryName refuses empty, absolute, drive-lettered and parent-escaping paths
 * while names merely holding dots pass.
 */
#include <gtest/gtest.h>

#include "update/EntryName.h"
#include "update/FtpAddress.h"

namespace wyn {
namespace {

TEST(FtpAddress, ServerEntries) {
  const struct {
    const char* entry;
    bool ok;
    const char* host;
    uint16_t port;
  } cases[] = {
      {"127.0.0.1", true, "127.0.0.1", 21},   {"127.0.0.1:2121", true, "127.0.0.1", 2121},
      {"update.example:21", true, "update.example", 21}, {"127.0.0.1:", false, "127.0.0.1", 21},
      {"127.0.0.1:0", false, "127.0.0.1", 21}, {"127.0.0.1:70000", false, "127.0.0.1", 21},
      {":21", false, "", 21},                  {"", false, "", 21},
  };
  for (const auto& c : cases) {
    FtpAddress a;
    EXPECT_EQ(ParseServerEntry(c.entry, a), c.ok) << c.entry;
    if (c.ok) {
      EXPECT_EQ(a.host, c.host) << c.entry;
      EXPECT_EQ(a.port, c.port) << c.entry;
    }
  }
  // The space is encoded as %20 and # as %23, so the name reaches the server whole.
  EXPECT_EQ(BuildFtpUrl({"127.0.0.1", 2121}, "run_dest/my file#1.bin"),
            "ftp://127.0.0.1:2121/run_dest/my%20file%231.bin");
}

TEST(EntryName, OnlyPathsInsideTheInstallationAreSafe) {
  for (const char* safe : {"a.txt", "data/texture/sky.bmp", "a..b/c", "...", "dir/.hidden"})
    EXPECT_TRUE(IsSafeEntryName(safe)) << safe;
  for (const char* unsafe : {"", "/etc/passwd", "\\windows\\x", "C:/x", "c:x", "..", "../x", "a/../../x",
                             "a/..", "a\\..\\..\\x"})
    EXPECT_FALSE(IsSafeEntryName(unsafe)) << unsafe;
}

}  // namespace
}  // namespace wyn
