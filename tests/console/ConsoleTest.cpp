#include <gtest/gtest.h>

#include "manifest/FileDigest.h"
#include "tests/support/TempDir.h"
#include "tests/update/PublishedServer.h"

namespace wyn {
namespace {

using test::ReadFile;
using test::WriteFile;

int RunUpdate(const std::string& args, std::string* output = nullptr) {
  return test::RunCommand(std::string(WYN_UPDATE_BIN) + " " + args + " </dev/null", output);
}

TEST(Console, UpdateRunAndItsExitCodes) {
  test::ScopedWorkDir install;
  test::PublishedServer server({{"a.txt", "alpha"}, {"data/b.bin", std::string(70000, 'b')}});

  WriteFile("Update.cfg", "server_ipn=" + server.peer().entry() + "\n");
  std::string out;
  EXPECT_EQ(RunUpdate("--accept-agreement", &out), 1) << "no server for the update point: " << out;

  server.WriteConfig();
  EXPECT_EQ(RunUpdate("", &out), 6) << "no terminal and no flag: the agreement is declined\n" << out;
  EXPECT_FALSE(test::Exists("a.txt"));

  EXPECT_EQ(RunUpdate("--accept-agreement", &out), 0) << out;
  for (const char* line : {"Searching best Update Server\n", "Update in progress...\n", "Update completed!\n",
                           "files 2 / 2"})
    EXPECT_NE(out.find(line), std::string::npos) << line << " missing from:\n" << out;
  EXPECT_EQ(ReadFile("a.txt"), "alpha");
  EXPECT_EQ(out.find("qim_tel"), std::string::npos) << "the FTP password is never shown";

  EXPECT_EQ(RunUpdate("--bogus", &out), 2);
}

TEST(Console, NamesTheFilesTheServerRefused) {
  test::ScopedWorkDir install;
  test::PublishedServer server({{"a.txt", "alpha"}, {"b.txt", "beta"}}, "v1", {"refuse:run_dest/b.txt:1"});
  server.WriteConfig();
  std::string out;
  RunUpdate("--accept-agreement", &out);
  EXPECT_NE(out.find("1 file not installed; the next run fetches it again:\n  b.txt: refused by the server"),
            std::string::npos)
      << out;
  RunUpdate("--accept-agreement", &out);
  EXPECT_EQ(ReadFile("b.txt"), "beta");
  EXPECT_EQ(out.find("not installed"), std::string::npos) << out;
}

TEST(Console, VerifyListsAndMarksDamagedFiles) {
  test::ScopedWorkDir install;
  std::string out;
  EXPECT_EQ(RunUpdate("--verify", &out), 255) << out;
  EXPECT_NE(out.find("Failed to load document. Please restart client!"), std::string::npos) << out;

  WriteFile("one.txt", "1");
  WriteFile("two.txt", "2");
  char d1[kDigestTextSize], d2[kDigestTextSize];
  GetFileDigest("one.txt", d1);
  GetFileDigest("two.txt", d2);
  WriteFile("VerInfo.rec", std::string("wd\r\none.txt,") + d1 + ",1\r\ntwo.txt," + d2 + ",1\r\n");
  WriteFile("ver.rec", "v1\r\n");
  EXPECT_EQ(RunUpdate("--verify", &out), 0) << out;
  EXPECT_NE(out.find("All files are updated!"), std::string::npos) << out;
  EXPECT_TRUE(test::Exists("ver.rec"));

  WriteFile("two.txt", "changed");
  EXPECT_EQ(RunUpdate("--verify", &out), 1) << out;
  EXPECT_NE(out.find("two.txt: Version does not match"), std::string::npos) << out;
  EXPECT_EQ(out.find("one.txt: Version does not match"), std::string::npos) << out;
  EXPECT_NE(ReadFile("VerInfo.rec").find("two.txt,WRONGFORMAT,1"), std::string::npos);
  EXPECT_FALSE(test::Exists("ver.rec")) << "the next update checks the manifests again";
}

// A small volume of its own: a tmpfs in a private mount namespace (skipped where the test
// may not make one).
TEST(Console, TooLittleDiskSpaceEndsTheRun) {
  test::ScopedWorkDir dir;
  if (test::RunCommand("unshare -m true") != 0) GTEST_SKIP() << "no private mount namespace can be made here";
  test::PublishedServer server(test::PublishedServer::Tree{{"big.bin", std::string(300000, 'z')}});
  test::RunCommand("mkdir -p small");
  server.WriteConfig();
  std::string out;
  const int code = test::RunCommand("unshare -m sh -c 'mount -t tmpfs -o size=512k tmpfs small && cp Update.cfg small/ && "
                                    "cd small && " + std::string(WYN_UPDATE_BIN) + " --accept-agreement </dev/null'",
                                    &out);
  EXPECT_EQ(code, 3) << out;
  EXPECT_NE(out.find("Requires 585KB space on your harddisk. Please delete some files to make space!"),
            std::string::npos) << out;
  EXPECT_EQ(out.find("Update in progress..."), std::string::npos) << "no progress was shown";
}

}  // namespace
}  // namespace wyn
