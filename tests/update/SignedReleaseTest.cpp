// Signed releases end to end: wyn-publish signs with a minisign key, wyn-update checks the
// release against the publisher's public key, over FTP and HTTPS; minisign checks what
// wyn-publish signed, and the launcher what minisign signed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "tests/support/ArchiveContent.h"
#include "tests/support/Gzip.h"
#include "tests/support/Spawn.h"
#include "tests/support/TempDir.h"
#include "tests/support/UpdatePeer.h"
#include "tests/update/PublishedServer.h"
#include "platform/GzipFormat.h"
#include "trust/Minisign.h"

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
const Tree kV3 = {{"readme.txt", "hello a third time\r\n"}, {"data/a.bin", test::RandomBytes(40000, 3)}};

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
  // Publishes the tree as a release into dest/ (server/ unless named), signed with the key
  // named (none: unsigned).
  static void Publish(const Tree& tree, const std::string& release, const std::string& key, const std::string& more = {},
                      const std::string& dest = "server") {
    std::string out;
    ASSERT_EQ(TryPublish(tree, release, key, more, dest, out), 0) << out;
  }
  static int TryPublish(const Tree& tree, const std::string& release, const std::string& key, const std::string& more,
                        const std::string& dest, std::string& out) {
    fs::remove_all("client");
    for (const auto& [name, content] : tree) WriteFile("client/" + name, content);
    return test::RunCommand(std::string(WYN_PUBLISH_BIN) + " client " + dest + " --no-torrent --release " + release +
                                (key.empty() ? std::string(" --force") : " --sign " + key + ".key") + more,
                            &out);
  }
  // One wyn-update run in the installation: its exit code and output.
  int Update(const test::UpdatePeer& server, std::string& out, const std::string& key = KeyLine("publisher")) {
    return UpdateIn("install", server, "release_key=" + key + "\n", out);
  }
  // One wyn-update run in an installation whose Update.cfg says what trust says.
  static int UpdateIn(const std::string& install, const test::UpdatePeer& server, const std::string& trust,
                      std::string& out, const std::string& options = "--accept-agreement") {
    fs::create_directories(install);
    WriteFile(install + "/Update.cfg", "server_ip=" + server.entry() + "\n" + server.configLines() + trust);
    return test::RunCommand("cd " + install + " && " + std::string(WYN_UPDATE_BIN) + " " + options + " </dev/null", &out);
  }
  static std::string LastLine(const std::string& out) {
    return out.substr(out.rfind('\n', out.size() - 2) + 1);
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
    EXPECT_EQ(ReadFile("install/.wyn/release.counter"), "1\nchannel=live\nrelease=v1\nsizes=signed\n");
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
      {"a release of another channel signed with the same key", [] { Publish(kV2, "v3", "publisher", " --channel beta"); },
       "the release is of channel \"beta\"; this installation follows \"live\" (channel in Update.cfg)"},
      {"another release under the counter accepted",
       [] {
         test::RunCommand("minisign -S -s publisher.key -m server/run_dest/VerComp.dat -x server/run_dest/release.sig "
                          "-t 'wyn-release counter=1 timestamp=1 expires=0 release=v2' >/dev/null");
       },
       "the release \"v2\" has the counter of the release this installation accepted (\"v1\", 1): only that release "
       "may have it"},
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
    if (std::string(c.label) == "an older release served again") {
      ASSERT_EQ(Update(server, out), 0) << out;
    }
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
  // The sizes wyn-publish signed are of counter 1: not this statement's, so not held to.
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

// A fresh installation made from --seed-manifest carries the counter of its release: an older
// release is refused from its first run. One without a counter of its own says so, in the
// log and on the console, and accepts the release it finds this once.
TEST_F(SignedReleaseTest, AFreshInstallationStartsFromItsReleasesCounter) {
  Publish(kV1, "r1", "publisher");
  fs::copy("server", "saved-r1", fs::copy_options::recursive);
  Publish(kV2, "r2", "publisher");
  Publish(kV3, "r3", "publisher", " --seed-manifest install/VerInfo.rec");
  EXPECT_EQ(ReadFile("install/.wyn/release.counter"), "3\nchannel=live\nrelease=r3\nsizes=signed\n");
  for (const auto& [name, content] : kV3) WriteFile("install/" + name, content);
  fs::rename("server", "saved-r3");
  fs::rename("saved-r1", "server");
  std::string out;
  {
    test::UpdatePeer server("server", {}, "qim_tel", Transport::Ftp);
    EXPECT_EQ(Update(server, out), 10) << out;
    EXPECT_NE(out.find("the release is older than the one installed (its statement counts 1, this installation "
                       "accepted 3)"),
              std::string::npos)
        << out;
    EXPECT_TRUE(ReadTree("install") == kV3);
  }
  fs::remove_all("server");
  fs::rename("saved-r3", "server");
  fs::remove("install/.wyn/release.counter");
  test::UpdatePeer server("server", {}, "qim_tel", Transport::Ftp);
  EXPECT_EQ(Update(server, out), 0) << out;
  const std::string warning = "this installation has no release counter of its own for channel \"live\" "
                              "(.wyn/release.counter): any release the publisher signed for it is accepted this once";
  EXPECT_NE(out.find("wyn-update: warning: " + warning), std::string::npos) << out;
  EXPECT_NE(ReadFile("install/ulog.txt").find(warning), std::string::npos);
  EXPECT_EQ(ReadFile("install/.wyn/release.counter"), "3\nchannel=live\nrelease=r3\nsizes=signed\n");
}

// An installation follows one channel (Update.cfg channel, live unless set): a beta server's
// releases, signed with the same key, are refused by live installations and never lock them
// out of the live channel's next release; an installation that follows beta takes them.
TEST_F(SignedReleaseTest, AnInstallationFollowsItsChannel) {
  Publish(kV1, "r1", "publisher");
  for (const char* beta : {"b1", "b2", "b3"}) Publish(kV2, beta, "publisher", " --channel beta", "beta");
  EXPECT_NE(ReadFile("beta/run_dest/release.sig").find("trusted comment: wyn-release counter=3 timestamp="),
            std::string::npos);
  EXPECT_NE(ReadFile("beta/run_dest/release.sig").find(" channel=beta release=b3\n"), std::string::npos);
  test::UpdatePeer live("server", {}, "qim_tel", Transport::Ftp);
  test::UpdatePeer beta("beta", {}, "qim_tel", Transport::Https);
  std::string out;
  ASSERT_EQ(Update(live, out), 0) << out;
  const std::string before = State();
  EXPECT_EQ(Update(beta, out), 10) << out;
  EXPECT_NE(LastLine(out).find("the release is of channel \"beta\"; this installation follows \"live\" (channel in "
                               "Update.cfg)"),
            std::string::npos)
      << out;
  EXPECT_EQ(State(), before);
  Publish(kV3, "r2", "publisher");
  EXPECT_EQ(Update(live, out), 0) << out;
  EXPECT_TRUE(ReadTree("install") == kV3);
  EXPECT_EQ(ReadFile("install/.wyn/release.counter"), "2\nchannel=live\nrelease=r2\nsizes=signed\n");
  EXPECT_EQ(UpdateIn("tester", beta, "release_key=" + KeyLine("publisher") + "\nchannel=beta\n", out), 0) << out;
  EXPECT_TRUE(ReadTree("tester") == kV2);
  EXPECT_EQ(ReadFile("tester/.wyn/release.counter"), "3\nchannel=beta\nrelease=b3\nsizes=signed\n");
}

// Each channel an installation followed keeps its own counter: one that goes to beta and comes
// back to live takes no live release older than the one it accepted there.
TEST_F(SignedReleaseTest, EachChannelKeepsItsCounter) {
  Publish(kV1, "r1", "publisher");
  fs::copy("server", "saved-r1", fs::copy_options::recursive);
  Publish(kV2, "r2", "publisher");
  for (const char* beta : {"b1", "b2", "b3"}) Publish(kV3, beta, "publisher", " --channel beta", "beta");
  test::UpdatePeer beta("beta", {}, "qim_tel", Transport::Ftp);
  std::string out;
  {
    test::UpdatePeer live("server", {}, "qim_tel", Transport::Ftp);
    ASSERT_EQ(Update(live, out), 0) << out;
  }
  ASSERT_EQ(UpdateIn("install", beta, "release_key=" + KeyLine("publisher") + "\nchannel=beta\n", out), 0) << out;
  EXPECT_TRUE(ReadTree("install") == kV3);
  EXPECT_EQ(ReadFile("install/.wyn/release.counter"),
            "3\nchannel=beta\nrelease=b3\nfollowed=live 2 r2\nsizes=signed\n");
  // Back to live, where a mirror serves the older r1: refused, as it would have been before.
  fs::remove_all("server");
  fs::rename("saved-r1", "server");
  test::UpdatePeer live("server", {}, "qim_tel", Transport::Ftp);
  EXPECT_EQ(Update(live, out), 10) << out;
  EXPECT_NE(LastLine(out).find("the release is older than the one installed (its statement counts 1, this installation "
                               "accepted 2)"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("no release counter of its own"), std::string::npos) << out;
  EXPECT_TRUE(ReadTree("install") == kV3);
  // A channel it never followed takes the release it finds, once, and says so.
  Publish(kV1, "n1", "publisher", " --channel nightly", "nightly");
  test::UpdatePeer nightly("nightly", {}, "qim_tel", Transport::Ftp);
  EXPECT_EQ(UpdateIn("install", nightly, "release_key=" + KeyLine("publisher") + "\nchannel=nightly\n", out), 0) << out;
  EXPECT_NE(out.find("no release counter of its own for channel \"nightly\""), std::string::npos) << out;
  EXPECT_EQ(ReadFile("install/.wyn/release.counter"),
            "1\nchannel=nightly\nrelease=n1\nfollowed=beta 3 b3\nfollowed=live 2 r2\nsizes=signed\n");
}

// The manifest's sizes are signed beside the release (release.sizes.sig, which minisign
// verifies): a signed installation holds the manifest and the patch index to them, where a
// mirror could fill 512 MiB before. A server that drops them is refused by an installation
// that saw them signed, and a publisher's server before them keeps the shipped bounds.
TEST_F(SignedReleaseTest, TheManifestIsHeldToItsSignedSize) {
  Publish(kV1, "r1", "publisher");
  EXPECT_EQ(test::RunCommand("minisign -Vm server/run_dest/VerComp.dat -x server/run_dest/release.sizes.sig -p "
                             "publisher.pub >/dev/null"),
            0);
  std::string out;
  {
    // A fresh installation on a server before signed sizes: installed, with the shipped bounds.
    fs::copy("server", "older", fs::copy_options::recursive);
    fs::remove("older/run_dest/release.sizes.sig");
    test::UpdatePeer older("older", {}, "qim_tel", Transport::Ftp);
    EXPECT_EQ(UpdateIn("fresh", older, "release_key=" + KeyLine("publisher") + "\n", out), 0) << out;
    EXPECT_EQ(ReadFile("fresh/.wyn/release.counter"), "1\nchannel=live\nrelease=r1\n");
  }
  {
    test::UpdatePeer server("server", {}, "qim_tel", Transport::Ftp);
    ASSERT_EQ(Update(server, out), 0) << out;
    EXPECT_EQ(ReadFile("install/.wyn/release.counter"), "1\nchannel=live\nrelease=r1\nsizes=signed\n");
  }
  Publish(kV2, "r2", "publisher", " --keep-patches 3");
  const int64_t served = static_cast<int64_t>(fs::file_size("server/run_dest/VerComp.dat"));
  const int64_t unpacked = static_cast<int64_t>(test::Gunzip(ReadFile("server/run_dest/VerComp.dat")).size());
  // A line for each of 16 patches of each entry the manifest can hold, and of the manifest.
  const int64_t index = ((unpacked / 37 + 2) * 16 + 1) * 128;
  const struct {
    const char* label;
    std::string rule;
    int exitCode;
    std::string said;
  } cases[] = {
      {"a manifest without end", "endless:run_dest/VerComp.dat", 3,
       "run_dest/VerComp.dat from SERVER is larger than it can be (more than " + std::to_string(served) + " bytes)"},
      {"a manifest announced as huge", "huge:run_dest/VerComp.dat", 3,
       "run_dest/VerComp.dat from SERVER is larger than it can be (more than " + std::to_string(served) + " bytes)"},
      {"a patch index without end", "endless:run_dest/VerPatch.dat", 0,
       "run_dest/VerPatch.dat from SERVER is larger than it can be (more than " + std::to_string(GzipBound(index)) +
           " bytes)"},
      {"the signed sizes dropped", "refuse:run_dest/release.sizes.sig", 10,
       "run_dest/release.sizes.sig is missing: this installation's publisher signs the manifest's size"},
  };
  for (const Transport transport : {Transport::Ftp, Transport::Http}) {
    for (const auto& c : cases) {
      // Over FTP the file's size is asked first and nothing past it is read: "huge" lies about it.
      if (transport == Transport::Ftp && c.rule.rfind("endless:", 0) == 0) continue;
      SCOPED_TRACE(std::string(test::TransportName(transport)) + ": " + c.label);
      fs::remove_all("copy");
      fs::copy("install", "copy", fs::copy_options::recursive);
      test::UpdatePeer hostile("server", {c.rule, "--threads"}, "qim_tel", transport);
      const std::string before = State();
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(UpdateIn("copy", hostile, "release_key=" + KeyLine("publisher") + "\n", out, "-v --accept-agreement"),
                c.exitCode)
          << out;
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
      std::string said = c.said;
      if (said.find("SERVER") != std::string::npos) said.replace(said.find("SERVER"), 6, hostile.entry());
      EXPECT_NE(out.find(said), std::string::npos) << out;
      if (c.exitCode == 0) {
        EXPECT_TRUE(ReadTree("copy") == kV2);
      }
    }
  }
}

// A statement of a later publisher, with a member this launcher does not know before its
// release: read past, and the release installed.
TEST_F(SignedReleaseTest, AStatementsMembersOfLaterPublishersAreReadPast) {
  Publish(kV1, "r1", "publisher");
  test::UpdatePeer server("server", {}, "qim_tel", Transport::Ftp);
  std::string out;
  ASSERT_EQ(Update(server, out), 0) << out;
  Publish(kV2, "r2", "publisher");
  ASSERT_EQ(test::RunCommand("minisign -S -s publisher.key -m server/run_dest/VerComp.dat -x server/run_dest/release.sig "
                             "-t 'wyn-release counter=9 timestamp=1 expires=0 mirrors=3 release=r2' >/dev/null"),
            0);
  fs::remove("server/run_dest/release.sizes.sig");
  fs::remove("install/.wyn/release.counter");
  EXPECT_EQ(Update(server, out), 0) << out;
  EXPECT_TRUE(ReadTree("install") == kV2);
  EXPECT_EQ(ReadFile("install/.wyn/release.counter"), "9\nchannel=live\nrelease=r2\n");
}

// A trust setting that cannot be read whole ends the run before any server is asked: a
// release_key line of up to 1023 characters is read, one longer is named with its line.
TEST_F(SignedReleaseTest, ATrustSettingThatCannotBeReadEndsTheRun) {
  Publish(kV1, "r1", "publisher");
  test::UpdatePeer server("server", {}, "qim_tel", Transport::Ftp);
  const std::string key = "release_key=" + KeyLine("publisher");
  for (const size_t length : {size_t{1023}, size_t{1024}, size_t{100 * 1024}}) {
    SCOPED_TRACE(length);
    fs::remove_all("install");
    server.ClearLog();
    std::string out;
    const int code = UpdateIn("install", server, key + std::string(length - key.size(), ' ') + "\n", out);
    if (length == 1023) {
      EXPECT_EQ(code, 0) << out;
      continue;
    }
    EXPECT_EQ(code, 5) << out;
    EXPECT_NE(LastLine(out).find("not updated: no update server can be used: Update.cfg line 2 is longer than 1023 "
                                 "characters (release_key=...) and cannot be read: release_key is a setting of trust"),
              std::string::npos)
        << out;
    EXPECT_TRUE(server.Retrieved().empty());
  }
}

// The counter a DEST has served never goes back: not when a publish without a signature
// removes release.sig, and a new DEST may start from a counter given (never a lower one).
TEST_F(SignedReleaseTest, ThePublishersCounterNeverGoesBack) {
  const auto counted = [](const std::string& dest, int counter) {
    return ReadFile(dest + "/run_dest/release.sig").find("trusted comment: wyn-release counter=" +
                                                        std::to_string(counter) + " ") != std::string::npos;
  };
  Publish(kV1, "r1", "publisher");
  Publish(kV2, "r2", "publisher");
  Publish(kV3, "r3", "");  // unsigned, forced: release.sig goes
  EXPECT_FALSE(test::Exists("server/run_dest/release.sig"));
  Publish(kV1, "r4", "publisher");
  EXPECT_TRUE(counted("server", 3)) << ReadFile("server/run_dest/release.sig");
  Publish(kV1, "n1", "publisher", " --counter 10", "other");
  EXPECT_TRUE(counted("other", 10));
  std::string out;
  EXPECT_EQ(TryPublish(kV2, "n2", "publisher", " --counter 9", "other", out), 1);
  EXPECT_NE(out.find("wyn-publish: error: --counter 9 is lower than the counter 10 this DEST served: players who have "
                     "it would refuse this release as older"),
            std::string::npos)
      << out;
  EXPECT_EQ(TryPublish(kV2, "n2", "publisher", " --counter 10", "other", out), 1);
  EXPECT_NE(out.find("--counter 10 is the same as the counter 10 this DEST served for release \"n1\""), std::string::npos)
      << out;
  Publish(kV2, "n2", "publisher", "", "other");
  EXPECT_TRUE(counted("other", 11));
  EXPECT_EQ(ReadFile("other/.wyn-history/release.counter"), "11\n");
}

// Each run against a signed release: a second run against the same release is current (an
// equal counter is the release already accepted); a run that finds the installation current
// stores the statement's counter, so a release re-signed meanwhile makes the older statement
// refused; a server that offers only unsigned releases is asked for its ver once.
// A manifest made by a patch is held to the signature as a fetched one is: a patch that
// makes a manifest the publisher did not sign (listed in the unsigned index under that
// manifest's digest) is refused, and the signed manifest comes whole in the same run.
TEST_F(SignedReleaseTest, AManifestMadeByAPatchIsTheSignedOne) {
  Tree v1, v2;
  for (int k = 0; k < 600; ++k) v1["data/file" + std::to_string(k) + ".txt"] = "file " + std::to_string(k) + "\r\n";
  v2 = v1;
  v2["data/file7.txt"] = "changed\r\n";
  for (const bool forged : {false, true}) {
    SCOPED_TRACE(forged ? "a patch to a manifest the publisher did not sign" : "the publisher's patch");
    fs::remove_all("install");
    fs::remove_all("server");
    Publish(v1, "v1", "publisher");
    test::UpdatePeer server("server", {}, "qim_tel", Transport::Ftp);
    std::string out;
    ASSERT_EQ(Update(server, out), 0) << out;
    const std::string first = ReadFile("install/.wyn/VerComp.dat");
    Publish(v2, "v2", "publisher");
    const std::string second = ReadFile("server/run_dest/VerComp.dat");
    const std::string index = test::Gunzip(ReadFile("server/run_dest/VerPatch.dat"));
    const std::string line = test::Md5Of(first) + "," + test::Md5Of(second) + ",";
    ASSERT_NE(index.find(line), std::string::npos) << index;
    if (forged) {
      const std::string evil = test::Gzip(test::Gunzip(second) + "evil.sh,0123456789abcdef0123456789abcdef,6\r\n");
      WriteFile("base.gz", first);
      WriteFile("evil.gz", evil);
      ASSERT_EQ(test::RunCommand("zstd -q -f --patch-from=base.gz evil.gz -o server/run_dest/VerPatches/" +
                                 test::Md5Of(first) + "-" + test::Md5Of(evil) + ".zst"),
                0);
      std::string forgedIndex = index;
      forgedIndex.replace(forgedIndex.find(line), line.size(), test::Md5Of(first) + "," + test::Md5Of(evil) + ",");
      WriteFile("server/run_dest/VerPatch.dat", test::Gzip(forgedIndex));
      WriteFile("server/run_dest/evil.sh", test::Gzip("evil\r\n"));
    }
    server.ClearLog();
    ASSERT_EQ(Update(server, out), 0) << out;
    EXPECT_TRUE(ReadTree("install") == v2);
    const std::vector<std::string> fetched = server.Retrieved();
    EXPECT_EQ(std::count(fetched.begin(), fetched.end(), "run_dest/VerComp.dat"), forged ? 1 : 0) << out;
    EXPECT_EQ(ReadFile("install/.wyn/VerComp.dat"), second);
    EXPECT_EQ(ReadFile("install/ver.rec"), "v2\r\n");
  }
}

TEST_F(SignedReleaseTest, WhatEachRunAcceptsAndStores) {
  Publish(kV1, "r1", "publisher");
  fs::copy("server", "saved", fs::copy_options::recursive);
  test::UpdatePeer server("server", {}, "qim_tel", Transport::Ftp);
  std::string out;
  ASSERT_EQ(Update(server, out), 0) << out;
  EXPECT_EQ(Update(server, out), 0) << out;
  EXPECT_NE(LastLine(out).find("client r1 is up to date"), std::string::npos) << out;
  Publish(kV1, "r1", "publisher");  // the same release signed again: counter 2
  EXPECT_EQ(Update(server, out), 0) << out;
  EXPECT_EQ(ReadFile("install/.wyn/release.counter"), "2\nchannel=live\nrelease=r1\nsizes=signed\n");
  fs::remove_all("server/run_dest");
  fs::copy("saved/run_dest", "server/run_dest", fs::copy_options::recursive);
  EXPECT_EQ(Update(server, out), 10) << out;
  EXPECT_NE(out.find("its statement counts 1, this installation accepted 2"), std::string::npos) << out;
  fs::remove("server/run_dest/release.sig");
  server.ClearLog();
  EXPECT_EQ(Update(server, out), 10) << out;
  const std::vector<std::string> asked = server.Retrieved();
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "run_dest/ver"), 1) << out;
}

// A signed release published onto the served folder during an update: the run checks the new
// release's signature as the first and ends updated to it.
TEST_F(SignedReleaseTest, ASignedReleasePublishedDuringAnUpdateIsTakenUp) {
  Tree r1, r2, r3;
  for (int i = 0; i < 4; ++i) {
    const std::string name = "data/part" + std::to_string(i) + ".pak";
    r1[name] = test::RandomBytes(300000, 40 + i);
    r2[name] = test::RandomBytes(300000, 50 + i);
    r3[name] = test::RandomBytes(300000, 60 + i);
  }
  Publish(r1, "r1", "publisher");
  test::UpdatePeer server("server", {"--rate=300"}, "qim_tel", Transport::Https);
  std::string out;
  Publish(r1, "r1", "publisher", " --seed-manifest install/VerInfo.rec");
  for (const auto& [name, content] : r1) WriteFile("install/" + name, content);
  ASSERT_EQ(Update(server, out), 0) << out;
  Publish(r2, "r2", "publisher");
  fs::current_path("install");
  const pid_t pid = test::SpawnQuiet({WYN_UPDATE_BIN, "--accept-agreement"});
  fs::current_path("..");
  ::usleep(1500000);
  Publish(r3, "r3", "publisher");
  EXPECT_EQ(test::WaitForExit(pid), 0);
  EXPECT_TRUE(ReadTree("install") == r3);
  EXPECT_EQ(ReadFile("install/.wyn/release.counter"), "4\nchannel=live\nrelease=r3\nsizes=signed\n");
}

// A root key (release_root) vouches for the release keys in a key list it signs: release keys
// rotate and are revoked by a new list, with no change to any player's Update.cfg; an expired
// list, a list rolled back and a release of a key no longer listed are refused; the root
// itself hands on to a successor in a list it signs, which installations that missed it find.
TEST_F(SignedReleaseTest, ARootKeysListRotatesAndRevokesReleaseKeys) {
  for (const char* name : {"root", "next-root", "key-a", "key-b"})
    ASSERT_EQ(test::RunCommand(std::string("minisign -G -W -p ") + name + ".pub -s " + name + ".key >/dev/null"), 0);
  const auto keyId = [](const std::string& name) {
    minisign::PublicKey key;
    minisign::ParsePublicKey(ReadFile(name + ".pub"), key);
    return minisign::KeyIdText(key.keyId);
  };
  std::string out;
  // The root's machine keeps its list in one file, which each new list replaces (its counter
  // one more than the last); a copy of each is kept under the name given.
  const auto makeList = [&](const std::string& file, const std::string& root, const std::string& keys,
                            const std::string& more = {}) {
    fs::create_directories("lists");
    ASSERT_EQ(test::RunCommand(std::string(WYN_PUBLISH_BIN) + " --make-key-list lists/release.keys --root-key " + root +
                                   ".key " + keys + more,
                               &out),
              0)
        << out;
    for (const std::string suffix : {"", ".sig"})
      fs::copy("lists/release.keys" + suffix, "lists/" + file + suffix, fs::copy_options::overwrite_existing);
  };
  const std::string trust = "release_root=" + KeyLine("root") + "\n";
  const auto refused = [&](const std::string& install, const test::UpdatePeer& server, const std::string& reason) {
    const std::string before = State();
    EXPECT_EQ(UpdateIn(install, server, trust, out), 10) << out;
    EXPECT_NE(LastLine(out).find(reason), std::string::npos) << out;
    EXPECT_EQ(State(), before);
  };

  makeList("l1", "root", "--list-key key-a.pub");
  EXPECT_NE(out.find("wrote lists/release.keys and lists/release.keys.sig: 1 release key signed by root key " + keyId("root") +
                     ", list counter 1, no expiry"),
            std::string::npos)
      << out;
  Publish(kV1, "r1", "key-a", " --key-list lists/l1");
  test::UpdatePeer server("server", {}, "qim_tel", Transport::Https);
  ASSERT_EQ(UpdateIn("install", server, trust, out), 0) << out;
  ASSERT_EQ(UpdateIn("late", server, trust, out), 0) << out;
  const std::string config = ReadFile("install/Update.cfg");

  // Rotation: key B replaces key A; the players' files stay as they are.
  makeList("l2", "root", "--list-key key-b.pub");
  EXPECT_EQ(TryPublish(kV2, "r2", "key-a", " --key-list lists/l2", "server", out), 1);
  EXPECT_NE(out.find("release key " + keyId("key-a") + " is not on the key list lists/l2"), std::string::npos) << out;
  Publish(kV2, "r2", "key-b", " --key-list lists/l2");
  EXPECT_EQ(UpdateIn("install", server, trust, out), 0) << out;
  EXPECT_EQ(UpdateIn("late", server, trust, out), 0) << out;
  EXPECT_TRUE(ReadTree("install") == kV2);
  EXPECT_EQ(ReadFile("install/Update.cfg"), config);
  EXPECT_EQ(ReadFile("install/.wyn/keys.counter"), "2\n");

  // Revoked: a release signed by key A, which the list no longer holds.
  fs::copy("server/run_dest", "saved", fs::copy_options::recursive);
  test::RunCommand("minisign -S -s key-a.key -m server/run_dest/VerComp.dat -x server/run_dest/release.sig "
                   "-t 'wyn-release counter=9 timestamp=1 expires=0 release=r2' >/dev/null");
  refused("install", server,
          "the release is signed by key " + keyId("key-a") +
              ", which the root's key list does not hold (a key the publisher never listed, or revoked)");
  // Expired: a list whose statement has run out.
  fs::copy("saved/release.sig", "server/run_dest/release.sig", fs::copy_options::overwrite_existing);
  test::RunCommand("minisign -S -s root.key -m server/run_dest/release.keys -x server/run_dest/release.keys.sig "
                   "-t 'wyn-keys counter=3 timestamp=1 expires=2' >/dev/null");
  refused("install", server, "the key list expired on 1970-01-01 00:00 UTC");
  // Rolled back: the list of before the rotation.
  fs::copy("lists/l1", "server/run_dest/release.keys", fs::copy_options::overwrite_existing);
  fs::copy("lists/l1.sig", "server/run_dest/release.keys.sig", fs::copy_options::overwrite_existing);
  refused("install", server,
          "the key list is older than the one this installation accepted (its statement counts 1, this installation "
          "accepted 2)");
  // A mirror's own list under the root's signature of the list: the signature's comment is
  // the root's, the list it signs is another. The release the mirror signed with its key is refused.
  ASSERT_EQ(test::RunCommand(std::string(WYN_PUBLISH_BIN) + " --make-key-list mirror.keys --root-key key-a.key "
                                 "--list-key stranger.pub >/dev/null"),
            0);
  fs::copy("mirror.keys", "server/run_dest/release.keys", fs::copy_options::overwrite_existing);
  fs::copy("saved/release.keys.sig", "server/run_dest/release.keys.sig", fs::copy_options::overwrite_existing);
  test::RunCommand("minisign -S -s stranger.key -m server/run_dest/VerComp.dat -x server/run_dest/release.sig "
                   "-t 'wyn-release counter=9 timestamp=1 expires=0 release=r2' >/dev/null");
  refused("install", server, "the key list's signature is not valid");
  fs::remove_all("server/run_dest");
  fs::rename("saved", "server/run_dest");

  // The root hands on: a list of the old root names the new one; the lists after it are the
  // new root's. An installation that missed the handover follows it from the list kept.
  makeList("l3", "root", "--list-key key-b.pub", " --successor next-root.pub");
  Publish(kV3, "r3", "key-b", " --key-list lists/l3");
  EXPECT_TRUE(test::Exists("server/run_dest/release.keys-" + keyId("root")));
  EXPECT_EQ(UpdateIn("install", server, trust, out), 0) << out;
  EXPECT_NE(ReadFile("install/.wyn/release.root").find("root " + KeyLine("next-root")), std::string::npos)
      << "the installation records the root it follows from now on";
  makeList("l4", "next-root", "--list-key key-b.pub");
  Publish(kV1, "r4", "key-b", " --key-list lists/l4");
  // A mirror that no longer keeps the handover (only today's files were copied): an installation
  // that followed it finds its root in its own record.
  const std::string handover = "server/run_dest/release.keys-" + keyId("root");
  fs::rename(handover, "handover");
  fs::rename(handover + ".sig", "handover.sig");
  EXPECT_EQ(UpdateIn("install", server, trust, out), 0) << out;
  fs::rename("handover", handover);
  fs::rename("handover.sig", handover + ".sig");
  EXPECT_EQ(UpdateIn("late", server, trust, out), 0) << out;
  EXPECT_TRUE(ReadTree("late") == kV1);
  EXPECT_NE(ReadFile("late/.wyn/release.root").find("root " + KeyLine("next-root")), std::string::npos);
  // The old root is followed no more: a list it signs now is refused.
  makeList("l5", "root", "--list-key key-a.pub");
  fs::copy("lists/l5", "server/run_dest/release.keys", fs::copy_options::overwrite_existing);
  fs::copy("lists/l5.sig", "server/run_dest/release.keys.sig", fs::copy_options::overwrite_existing);
  refused("install", server,
          "the key list is signed by key " + keyId("root") + ", and root key " + keyId("next-root") +
              " handed on to no root that leads there");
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
