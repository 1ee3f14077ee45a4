// Signed releases end to end: wyn-publish signs with a minisign key, wyn-update checks the
// release against the publisher's public key, over FTP and HTTPS; minisign checks what
// wyn-publish signed, and the launcher what minisign signed.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/Gzip.h"
#include "tests/support/TempDir.h"
#include "tests/support/UpdatePeer.h"
#include "tests/update/PublishedServer.h"

namespace fs = std::filesystem;

namespace wyn {
namespace {

using test::ReadFile;
using test::ReadTree;
using test::Transport;
using test::WriteFile;
using Tree = test::PublishedServer::Tree;

const Tree kV1 = {{"readme.txt", "hello\r\n"}, {"data/a.bin", test::RandomBytes(40000, 1)}};
const Tree kV2 = {{"readme.txt", "hello again\r\n"}, {"data/a.bin", test::RandomBytes(40000, 2)}};

// A publisher's folders and keys, a server and an installation, in the test's folder.
class SignedReleaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"publisher", "stranger"})
      ASSERT_EQ(test::RunCommand(std::string("minisign -G -W -p ") + name + ".pub -s " + name + ".key >/dev/null"), 0);
    fs::create_directories("install");
  }
  static std::string KeyLine(const std::string& name) {
    const std::string text = ReadFile(name + ".pub");
    return text.substr(text.rfind('\n', text.size() - 2) + 1, text.find_last_not_of('\n') - text.rfind('\n', text.size() - 2));
  }
  // Publishes the tree as a release into server/, signed with the key named (none: unsigned).
  static void Publish(const Tree& tree, const std::string& release, const std::string& key, const std::string& more = {}) {
    fs::remove_all("client");
    for (const auto& [name, content] : tree) WriteFile("client/" + name, content);
    std::string out;
    ASSERT_EQ(test::RunCommand(std::string(WYN_PUBLISH_BIN) + " client server --release " + release +
                                   (key.empty() ? std::string(" --force") : " --sign " + key + ".key") + more,
                               &out),
              0)
        << out;
  }
  // One wyn-update run in the installation: its exit code and output.
  int Update(const test::UpdatePeer& server, std::string& out, const std::string& key = KeyLine("publisher")) {
    WriteFile("install/Update.cfg", "server_ip=" + server.entry() + "\n" + server.configLines() + "release_key=" + key + "\n");
    return test::RunCommand("cd install && " + std::string(WYN_UPDATE_BIN) + " --accept-agreement </dev/null", &out);
  }
  // What an installation is: its files, its record, its release and the counter it accepted.
  static std::string State() {
    std::string state;
    for (const auto& [name, content] : ReadTree("install")) state += name + "=" + content + "\n";
    for (const char* file : {"install/VerInfo.rec", "install/ver.rec", "install/.wyn/release.counter"})
      state += std::string(file) + "=" + ReadFile(file) + "\n";
    return state;
  }

  test::ScopedWorkDir dir;
};

TEST_F(SignedReleaseTest, SignedReleasesInstallOverEveryTransport) {
  Publish(kV1, "v1", "publisher");
  // What wyn-publish signed, minisign verifies.
  EXPECT_EQ(test::RunCommand("minisign -Vm server/run_dest/VerComp.dat -x server/run_dest/release.sig -p publisher.pub "
                             ">/dev/null"),
            0);
  for (const Transport transport : {Transport::Ftp, Transport::Https}) {
    SCOPED_TRACE(test::TransportName(transport));
    fs::remove_all("install");
    fs::create_directories("install");
    test::UpdatePeer server("server", {}, "qim_tel", transport);
    std::string out;
    EXPECT_EQ(Update(server, out), 0) << out;
    EXPECT_TRUE(ReadTree("install") == kV1);
    EXPECT_EQ(ReadFile("install/.wyn/release.counter"), "1\nchannel=live\nrelease=v1\n");
  }
}

// Each reason a release is refused: its words, exit code 10, and the installation as it was.
TEST_F(SignedReleaseTest, ReleasesThatAreNotThePublishersAreRefused) {
  const struct {
    const char* label;
    std::function<void()> serve;  // turns the server's v2 into what the case needs
    std::string reason;
  } cases[] = {
      {"unsigned", [] { fs::remove("server/run_dest/release.sig"); },
       "run_dest/release.sig is missing: the release is not signed"},
      {"signed by another key", [] { Publish(kV2, "v2b", "stranger"); },
       "the release is signed by another key (key ID "},
      {"a manifest changed on the mirror",
       [] { WriteFile("server/run_dest/VerComp.dat", test::Gzip("run_dest\r\nevil.sh,0123456789abcdef0123456789abcdef,6\r\n")); },
       "run_dest/VerComp.dat is not the manifest the release's signature signs"},
      {"a ver that the statement does not name", [] { WriteFile("server/run_dest/ver", test::Gzip("v9\r\n")); },
       "the signed release \"v2\" is not the one the server offers (\"v9\" in run_dest/ver)"},
      {"an older release served again", [] { fs::remove_all("server"); fs::rename("saved-v1", "server"); },
       "the release is older than the one installed (its statement counts 1, this installation accepted 2)"},
      {"an expired statement",
       [] {
         test::RunCommand("minisign -S -s publisher.key -m server/run_dest/VerComp.dat -x server/run_dest/release.sig "
                          "-t 'wyn-release counter=9 timestamp=1 expires=2 release=v2' >/dev/null");
       },
       "the release statement expired on 1970-01-01 00:00 UTC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all("install");
    fs::remove_all("server");
    fs::create_directories("install");
    // Installed: v1 (counter 1), then v2 (counter 2) for the replay; the server then offers a
    // v2 made wrong.
    Publish(kV1, "v1", "publisher");
    test::UpdatePeer server("server", {}, "qim_tel", Transport::Ftp);
    fs::copy("server", "saved-v1", fs::copy_options::recursive);
    std::string out;
    ASSERT_EQ(Update(server, out), 0) << out;
    Publish(kV2, "v2", "publisher");
    if (std::string(c.label) == "an older release served again") ASSERT_EQ(Update(server, out), 0) << out;
    const std::string before = State();
    c.serve();
    EXPECT_EQ(Update(server, out), 10) << out;
    EXPECT_NE(out.find("wyn-update: not updated: the release is not the one the publisher signed: " +
                       server.entry() + ": " + c.reason),
              std::string::npos)
        << out;
    EXPECT_EQ(State(), before) << "the installation is as it was";
    for (const char* left : {"install/ver", "install/VerComp.dat"}) EXPECT_FALSE(test::Exists(left)) << left;
    fs::remove_all("saved-v1");
  }
}

// A statement that minisign made (in wyn-publish's words) is taken as wyn-publish's own; a
// release_key that is not a key asks no server.
TEST_F(SignedReleaseTest, MinisignStatementsAndBadKeys) {
  Publish(kV1, "v1", "publisher");
  ASSERT_EQ(test::RunCommand("minisign -S -s publisher.key -m server/run_dest/VerComp.dat -x server/run_dest/release.sig "
                             "-t 'wyn-release counter=5 timestamp=1 expires=0 release=v1' >/dev/null"),
            0);
  test::UpdatePeer server("server", {}, "qim_tel", Transport::Ftp);
  std::string out;
  EXPECT_EQ(Update(server, out), 0) << out;
  EXPECT_EQ(ReadFile("install/.wyn/release.counter"), "5\nchannel=live\nrelease=v1\n");
  fs::remove_all("install/data");
  fs::remove("install/ver.rec");
  server.ClearLog();
  EXPECT_EQ(Update(server, out, "RWQnotakey"), 5) << out;
  EXPECT_NE(out.find("not updated: no update server can be used: Update.cfg line 2: release_key is not a minisign public "
                     "key (the base64 line of its .pub file)"),
            std::string::npos)
      << out;
  EXPECT_TRUE(server.Retrieved().empty());
}

// A key protected by a password: wyn-publish reads it from a file (for CI); minisign verifies.
TEST_F(SignedReleaseTest, APasswordProtectedKeySigns) {
  ASSERT_EQ(test::RunCommand("printf 'pw\\npw\\n' | minisign -G -p locked.pub -s locked.key >/dev/null"), 0);
  WriteFile("password", "pw\n");
  Publish(kV1, "v1", "locked", " --password-file password --expires 30");
  EXPECT_EQ(test::RunCommand("minisign -Vm server/run_dest/VerComp.dat -x server/run_dest/release.sig -p locked.pub "
                             ">/dev/null"),
            0);
  EXPECT_NE(ReadFile("server/run_dest/release.sig").find("trusted comment: wyn-release counter=1 "), std::string::npos);
  WriteFile("password", "wrong\n");
  std::string out;
  EXPECT_EQ(test::RunCommand(std::string(WYN_PUBLISH_BIN) + " client server --release v2 --sign locked.key "
                                 "--password-file password",
                             &out),
            1);
  EXPECT_NE(out.find("wyn-publish: error: locked.key: the password of the secret key is wrong"), std::string::npos) << out;
}

}  // namespace
}  // namespace wyn
