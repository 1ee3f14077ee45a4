// The real wyn-update killed in the moments between the steps of a run that state outlives:
// the next run ends as if nothing had happened, and keeps nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "manifest/Md5.h"
#include "tests/support/TempDir.h"
#include "tests/update/PublishedServer.h"
#include "tests/update/UpdaterProbe.h"

namespace fs = std::filesystem;

namespace wyn {
namespace {

using test::PublishedServer;
using test::ReadFile;
using test::Transport;
using Strings = std::vector<std::string>;

int RunUpdate(std::string* out = nullptr) {
  return test::RunCommand(std::string(WYN_UPDATE_BIN) + " --accept-agreement </dev/null 2>&1", out);
}

// The run killed (SIGKILL) where it renames a file into target: before or after the rename.
int RunKilledAt(const std::string& target, const char* action) {
  return test::RunCommand("WYN_RENAME_TARGET='" + target + "' WYN_RENAME_ACTION=" + action +
                          " LD_PRELOAD=" + WYN_RENAME_HOOK + " " + WYN_UPDATE_BIN + " --accept-agreement </dev/null >/dev/null 2>&1");
}

size_t Count(const Strings& paths, const std::string& path) { return static_cast<size_t>(std::count(paths.begin(), paths.end(), path)); }

TEST(KillMoments, ANextRunEndsAsIfNoKillHadHappened) {
  const struct {
    const char* moment;
    const char* target;  // the rename the kill is at
    const char* action;
  } cases[] = {
      // Unpacking and the digest take longer than a fast transfer: the part is whole.
      {"after a large file's last byte, before it is in place", "data/big.pak", "kill-before"},
      {"after a large file is in place, before it is recorded", "data/big.pak", "kill-after"},
      {"after the last file is recorded, before ver.rec", "ver.rec", "kill-before"},
      {"after ver.rec, before the manifest as served is kept", ".wyn/VerComp.dat", "kill-before"},
  };
  for (const Transport transport : {Transport::Ftp, Transport::Http}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(test::TransportName(transport)) + ": " + c.moment);
      test::ScopedWorkDir install;
      PublishedServer::Tree client = {{"a.txt", "first"}, {"data/big.pak", test::RandomBytes(3 << 20, 7)}};
      PublishedServer server(client, "v1", {}, transport);
      server.WriteConfig();
      ASSERT_EQ(RunUpdate(), 0);
      client["a.txt"] = "second";
      client["data/big.pak"] = test::RandomBytes(3 << 20, 8);
      server.Republish(client, "v2");

      EXPECT_NE(RunKilledAt(c.target, c.action), 0) << "the run was killed";
      server.peer().ClearLog();
      std::string out;
      EXPECT_EQ(RunUpdate(&out), 0) << out;
      EXPECT_TRUE(test::ReadTree(".") == client) << out;
      EXPECT_EQ(Count(server.peer().Retrieved(), "run_dest/data/big.pak"), 0u)
          << "the whole part a run left is put in place, never asked for again:\n" << out;
      EXPECT_EQ(ReadFile("ver.rec"), "v2\r\n") << out;
      EXPECT_EQ(ReadFile(".wyn/VerComp.dat"), ReadFile(server.root() + "/run_dest/VerComp.dat"))
          << "the manifest the next patch starts from is the installed release's";
      EXPECT_FALSE(test::Exists(".wyn/VerComp.dat.fetched"));
      EXPECT_FALSE(test::Exists(".wyn/partial"));

      // And the run after that finds the client current with the version file alone.
      server.peer().ClearLog();
      EXPECT_EQ(RunUpdate(&out), 0) << out;
      EXPECT_EQ(server.peer().Retrieved(), Strings{"run_dest/ver"}) << out;
    }
  }
}

// Kept parts a run finds that are not what their length says: each goes, and the file comes
// from its first byte, installed in the same run.
TEST(KillMoments, AKeptPartThatIsNotTheFileIsDropped) {
  const std::string big = test::RandomBytes(3 << 20, 9);
  const struct {
    const char* label;
    size_t keep;         // bytes of the served file the part holds
    std::string tail;    // then these
  } cases[] = {
      // As long as the file, its last byte not the file's: asked to go on from its end, the
      // server brings nothing (FTP), or answers that there is nothing there (HTTP: 416).
      {"a part as long as the file whose end is not the file's", SIZE_MAX, ""},
      // Longer than the file: the server cannot go on from its end (FTP: by its SIZE; HTTP: 416).
      {"a part longer than the file", SIZE_MAX, "more bytes than the file has"},
  };
  for (const Transport transport : {Transport::Ftp, Transport::Http}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(test::TransportName(transport)) + ": " + c.label);
      test::ScopedWorkDir install;
      const PublishedServer::Tree client = {{"data/big.pak", big}};
      PublishedServer server(client, "v1", {}, transport);
      server.WriteConfig();
      std::string served = ReadFile(server.root() + "/run_dest/data/big.pak");
      std::string part = served.substr(0, std::min(c.keep, served.size())) + c.tail;
      if (c.tail.empty()) part.back() = static_cast<char>(part.back() ^ 0x5a);
      FileInfo entry;
      entry.SetName("data/big.pak");
      Md5 md5;
      md5.Update(big.data(), big.size());
      entry.SetDigest(md5.HexText());
      entry.size = static_cast<int64_t>(big.size());
      test::WriteFile(".wyn/partial/" + test::UpdaterProbe::PartialName(entry), part);

      std::string out;
      EXPECT_EQ(RunUpdate(&out), 0) << out;
      EXPECT_TRUE(test::ReadTree(".") == client) << out;
      // At most one ask from the part's end, then the whole file.
      EXPECT_LE(Count(server.peer().Retrieved(), "run_dest/data/big.pak"), 2u) << out;
      EXPECT_FALSE(test::Exists(".wyn/partial"));
    }
  }
}

}  // namespace
}  // namespace wyn
