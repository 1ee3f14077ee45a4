#include <gtest/gtest.h>

#include "manifest/EntryName.h"
#include "transfer/ServerAddress.h"

namespace wyn {
namespace {

// "\xNN" in a case's text stands for that byte (a NUL included).
std::string Unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\\x") == 0 && i + 4 <= text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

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
      // The host is a host name, an IPv4 address or a bracketed IPv6 address, nothing else:
      // libcurl would end a host at '?' or '#' and connect elsewhere than the entry names.
      {"http://127.0.0.1?x:58021", false, Scheme::Ftp, "", 0, "", "not a host name"},
      {"http://127.0.0.1#x:58021", false, Scheme::Ftp, "", 0, "", "not a host name"},
      {"127.0.0.1?x:2121", false, Scheme::Ftp, "", 0, "", "not a host name"},
      {"http://a%2F.example", false, Scheme::Ftp, "", 0, "", "not a host name"},
      {"::1", false, Scheme::Ftp, "", 0, "", "not a host name"},
      {"127.1", false, Scheme::Ftp, "", 0, "", "not a host name"},
      {"0177.0.0.1", false, Scheme::Ftp, "", 0, "", "not a host name"},
      {"010.0.0.1", false, Scheme::Ftp, "", 0, "", "not a host name"},  // octal to a resolver: 8.0.0.1
      {"127.0.0.01", false, Scheme::Ftp, "", 0, "", "not a host name"},
      {"10.0.0.0", true, Scheme::Ftp, "10.0.0.0", 21, "", ""},
      {"127.0.0.256", false, Scheme::Ftp, "", 0, "", "not a host name"},
      {"0x7f.0.0.1", false, Scheme::Ftp, "", 0, "", "not a host name"},
      {"cdn.-example", false, Scheme::Ftp, "", 0, "", "not a host name"},
      {"a..example", false, Scheme::Ftp, "", 0, "", "not a host name"},
      {"http://[::1%25eth0]/", false, Scheme::Ftp, "", 0, "", "not an IPv6 address"},
      {"http://[127.0.0.1]/", false, Scheme::Ftp, "", 0, "", "not an IPv6 address"},
      {"127.0.0.1\\x002121", false, Scheme::Ftp, "", 0, "", "control characters"},
      {"http://127.0.0.1/a\\x01b", false, Scheme::Ftp, "", 0, "", "control characters"},
      {"255.255.255.255", true, Scheme::Ftp, "255.255.255.255", 21, "", ""},
      {"update_1.example.:2121", true, Scheme::Ftp, "update_1.example.", 2121, "", ""},
      {"localhost", true, Scheme::Ftp, "localhost", 21, "", ""},
      {"https://[2001:db8::7]/m", true, Scheme::Https, "2001:db8::7", 443, "/m", ""},
  };
  for (const auto& c : cases) {
    ServerAddress a;
    std::string why;
    EXPECT_EQ(ParseServerEntry(Unescaped(c.entry), a, &why), c.ok) << c.entry;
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
  EXPECT_EQ(ShownEntry(std::string("127.0.0.1\0002121\t", 15)), "127.0.0.1\\x002121\\x09");
}

// What messages name a server by parses back to the same server: for each accepted entry, and
// for many entries made from pieces (bounded), none of which may name another server than it says.
TEST(ServerAddress, TheNameShownParsesBackToTheSameServer) {
  const char* schemes[] = {"", "ftp://", "http://", "https://"};
  const char* hosts[] = {"127.0.0.1", "cdn.example", "[::1]", "[2001:db8::1]", "a_b", "x.", "1.2.3", "h?q", "h#f",
                         "h%00", "[::1", "::1", "h]", "h\\", "", "0177.0.0.1", "a-", "[v1.x]", "h@"};
  const char* ports[] = {"", ":1", ":21", ":65535", ":65536", ":0", ":", ":x", "::80"};
  const char* paths[] = {"", "/", "/game", "/a/b/", "/a?b", "/a#b", "//x", "/a%20b", "/a:b"};
  int accepted = 0;
  for (const char* scheme : schemes)
    for (const char* host : hosts)
      for (const char* port : ports)
        for (const char* path : paths) {
          const std::string entry = std::string(scheme) + host + port + path;
          ServerAddress first;
          if (!ParseServerEntry(entry, first)) continue;
          ++accepted;
          const std::string shown = DisplayName(first);
          ServerAddress again;
          std::string why;
          ASSERT_TRUE(ParseServerEntry(shown, again, &why)) << entry << " shown as " << shown << ": " << why;
          EXPECT_EQ(again.scheme, first.scheme) << entry;
          EXPECT_EQ(again.host, first.host) << entry;
          EXPECT_EQ(again.port, first.port) << entry;
          EXPECT_EQ(again.basePath, first.basePath) << entry;
          EXPECT_EQ(first.host.find_first_of("?#@/%\\[] "), std::string::npos) << entry;
        }
  EXPECT_GT(accepted, 100);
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
