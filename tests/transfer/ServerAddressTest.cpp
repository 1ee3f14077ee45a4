#include <gtest/gtest.h>

#include "manifest/EntryName.h"
#include "transfer/ServerAddress.h"

namespace wyn {
namespace {

TEST(ServerAddress, Entries) {
  const struct {
    const char* entry;
    bool ok;
    Scheme scheme;
    const char* host;
    uint16_t port;
    const char* basePath;
    const char* why;  // of a refusal, in part
  } cases[] = {
      {"127.0.0.1", true, Scheme::Ftp, "127.0.0.1", 21, "", ""},
      {"127.0.0.1:2121", true, Scheme::Ftp, "127.0.0.1", 2121, "", ""},
      {"update.example:21", true, Scheme::Ftp, "update.example", 21, "", ""},
      {"ftp://127.0.0.1:2121/", true, Scheme::Ftp, "127.0.0.1", 2121, "", ""},
      {"http://127.0.0.1", true, Scheme::Http, "127.0.0.1", 80, "", ""},
      {"https://cdn.example/game/", true, Scheme::Https, "cdn.example", 443, "/game", ""},
      {"https://127.0.0.1:8443/a/b", true, Scheme::Https, "127.0.0.1", 8443, "/a/b", ""},
      {"http://[::1]:8080/m", true, Scheme::Http, "::1", 8080, "/m", ""},
      {"127.0.0.1:", false, Scheme::Ftp, "", 0, "", "the port"},
      {"127.0.0.1:0", false, Scheme::Ftp, "", 0, "", "the port"},
      {"127.0.0.1:65535", true, Scheme::Ftp, "127.0.0.1", 65535, "", ""},
      {"127.0.0.1:65536", false, Scheme::Ftp, "", 0, "", "the port"},
      {"http://127.0.0.1:65536/m", false, Scheme::Ftp, "", 0, "", "the port"},
      {"127.0.0.1:70000", false, Scheme::Ftp, "", 0, "", "the port"},
      {":21", false, Scheme::Ftp, "", 0, "", "no host"},
      {"", false, Scheme::Ftp, "", 0, "", "no host"},
      {"127.0.0.1:2121 // main server", false, Scheme::Ftp, "", 0, "", "a comment goes on a line of its own"},
      {"ftp://127.0.0.1/run", false, Scheme::Ftp, "", 0, "", "no path"},
      {"https://user:secret@cdn.example/", false, Scheme::Ftp, "", 0, "", "no user name or password"},
      {"http://user@cdn.example/", false, Scheme::Ftp, "", 0, "", "no user name or password"},
      {"https://cdn.example/?sig=x", false, Scheme::Ftp, "", 0, "", "no query"},
      {"gopher://cdn.example/", false, Scheme::Ftp, "", 0, "", "not a scheme"},
  };
  for (const auto& c : cases) {
    ServerAddress a;
    std::string why;
    EXPECT_EQ(ParseServerEntry(c.entry, a, &why), c.ok) << c.entry;
    if (c.ok) {
      EXPECT_EQ(a.scheme, c.scheme) << c.entry;
      EXPECT_EQ(a.host, c.host) << c.entry;
      EXPECT_EQ(a.port, c.port) << c.entry;
      EXPECT_EQ(a.basePath, c.basePath) << c.entry;
    } else {
      EXPECT_NE(why.find(c.why), std::string::npos) << c.entry << ": " << why;
      EXPECT_EQ(why.find("secret"), std::string::npos) << "a password is never repeated";
    }
  }
  ServerAddress ftp{Scheme::Ftp, "127.0.0.1", 2121, ""};
  EXPECT_EQ(FileUrl(ftp, "run_dest/my file#1.bin"), "ftp://127.0.0.1:2121/run_dest/my%20file%231.bin");
  EXPECT_EQ(DisplayName(ftp), "127.0.0.1:2121");
  ServerAddress web{Scheme::Https, "cdn.example", 443, "/game files"};
  EXPECT_EQ(FileUrl(web, "run_dest/a+b.txt"), "https://cdn.example:443/game%20files/run_dest/a%2Bb.txt");
  EXPECT_EQ(DisplayName(web), "https://cdn.example:443/game files");
  EXPECT_EQ(FileUrl({Scheme::Http, "::1", 80, ""}, "run_dest/ver"), "http://[::1]:80/run_dest/ver");
  EXPECT_EQ(ShownEntry("https://user:secret@cdn.example/game"), "https://***@cdn.example/game");
  EXPECT_EQ(ShownEntry("https://cdn.example/a@b"), "https://cdn.example/a@b");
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
