/*
 * Tests the version check against a published server, one table case at a time. Each case gzips a
 * ver onto the server and may write a local ver.rec and a VerInfo.rec matching the server's
 * manifest. It then configures the updater and calls CheckVersion. The checks cover the result,
 * the manifest retrieval, ver.rec afterwards, and whether ver and VerComp.dat remain.
 */
#include <gtest/gtest.h>

#include "state/LauncherState.h"
#include "tests/support/Gzip.h"
#include "tests/support/RecordingPort.h"
#include "tests/support/TempDir.h"
#include "tests/update/PublishedServer.h"
#include "tests/update/UpdaterProbe.h"

namespace wyn {
namespace {

using test::ReadFile;
using test::WriteFile;
using Strings = std::vector<std::string>;

TEST(VersionCheck, ComparesTheFirstLinesAsTheyAre) {
  // A 70-character first line on the server against a 63-character one locally gives 0, so only
  // the first 63 characters are compared.
  const std::string seventy(70, 'x');
  const struct {
    const char* label;
    std::string serverVer;         // the server's version file, before compression
    bool haveVerRec;
    std::string verRec;
    bool seedManifest;             // VerInfo.rec equals the server's manifest
    int result;
    bool manifestFetched;
    std::string verRecAfter;       // "-" for none
  } cases[] = {
      {"same first line, other later lines", "v1\r\nnew notes\r\n", true, "v1\r\nold notes\r\n", false, 0, false,
       "v1\r\nold notes\r\n"},
      {"trailing space makes a new version", "v1\r\n", true, "v1 \r\n", false, 1, true, "v1 \r\n"},
      {"only 63 characters count", seventy + "\n", true, std::string(63, 'x') + "\n", false, 0, false,
       std::string(63, 'x') + "\n"},
      {"no ver.rec, nothing to fetch: ver.rec from ver", "v2\r\n", false, "", true, 0, true, "v2\r\n"},
      // What is installed is the server's release (a run killed before it wrote ver.rec).
      {"old ver.rec, nothing to fetch: ver.rec takes the release", "v2\r\n", true, "v0\r\n", true, 0, true, "v2\r\n"},
      {"no ver.rec and no VerInfo.rec: everything", "v2\r\n", false, "", false, 1, true, "-"},
  };
  for (const auto& c : cases) {
    test::ScopedWorkDir install;
    launcherState.Reset();
    launcherState.updatePoint = 1;
    test::PublishedServer server(test::PublishedServer::Tree{{"a.txt", "alpha"}});
    WriteFile(server.root() + "/run_dest/ver", test::Gzip(c.serverVer));
    if (c.haveVerRec) WriteFile("ver.rec", c.verRec);
    // VerInfo.rec gets the server's VerComp.dat unpacked, so the installed manifest matches and
    // nothing is left to fetch.
    if (c.seedManifest) WriteFile("VerInfo.rec", test::Gunzip(ReadFile(server.root() + "/run_dest/VerComp.dat")));
    server.WriteConfig();

    test::RecordingPort port;
    test::UpdaterProbe updater(&port);
    updater.Configure();
    EXPECT_EQ(updater.CheckVersion(), c.result) << c.label;
    const Strings fetched = server.peer().Retrieved();
    // Two retrievals mean ver plus the manifest, and one means ver alone.
    EXPECT_EQ(fetched.size() == 2, c.manifestFetched) << c.label;
    EXPECT_EQ(test::Exists("ver.rec") ? ReadFile("ver.rec") : "-", c.verRecAfter) << c.label;
    EXPECT_EQ(test::Exists("ver"), c.result == 1) << c.label << ": ver stays only for the update";
    EXPECT_EQ(test::Exists("VerComp.dat"), c.result == 1) << c.label;
    // Only a.txt is published, so an update that is due fetches exactly one file.
    EXPECT_EQ(updater.m_fetchCount, c.result == 1 ? 1 : 0) << c.label;
  }
}

}  // namespace
}  // namespace wyn
