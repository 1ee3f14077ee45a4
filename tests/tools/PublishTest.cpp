#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "manifest/CFileManifest.h"
#include "manifest/FileDigest.h"
#include "tests/support/Gzip.h"
#include "tests/support/TempDir.h"
#include "tools/publish/Publisher.h"
#include "update/Decompress.h"

namespace fs = std::filesystem;

namespace wyn {
namespace {

using test::Gunzip;
using test::ReadFile;
using test::WriteFile;

std::string Md5(const std::string& path) {
  char text[kDigestTextSize];
  EXPECT_TRUE(GetFileDigest(path, text)) << path;
  return text;
}

int RunPublish(const std::string& args, std::string* output = nullptr) {
  return test::RunCommand(std::string(WYN_PUBLISH_BIN) + " " + args, output);
}

void MakeClient() {
  WriteFile("client/game.bin", std::string(100000, '\x7f') + "end");
  WriteFile("client/data/texture/sky.bmp", "sky");
  WriteFile("client/data/empty.txt", "");
  WriteFile("client/readme.txt", "hello\r\n");
}

TEST(Publish, WritesTheServerLayout) {
  test::ScopedWorkDir dir;
  MakeClient();
  std::string out;
  ASSERT_EQ(RunPublish("client server --version 'v1 2026' --seed-manifest seed.rec", &out), 0) << out;
  EXPECT_NE(out.find("published 4 files"), std::string::npos) << out;

  for (const char* name : {"game.bin", "data/texture/sky.bmp", "data/empty.txt", "readme.txt"})
    EXPECT_EQ(Gunzip(ReadFile(std::string("server/run_dest/") + name)), ReadFile(std::string("client/") + name)) << name;
  EXPECT_EQ(Gunzip(ReadFile("server/run_dest/ver")), "v1 2026\r\n");

  const std::string manifest = Gunzip(ReadFile("server/run_dest/VerComp.dat"));
  EXPECT_EQ(manifest, "run_dest\r\n"
                      "data/empty.txt," + Md5("client/data/empty.txt") + ",0\r\n"
                      "data/texture/sky.bmp," + Md5("client/data/texture/sky.bmp") + ",3\r\n"
                      "game.bin," + Md5("client/game.bin") + ",100003\r\n"
                      "readme.txt," + Md5("client/readme.txt") + ",7\r\n");
  EXPECT_EQ(ReadFile("seed.rec"), manifest);
}

TEST(Publish, IsIncremental) {
  test::ScopedWorkDir dir;
  MakeClient();
  publish::PublishOptions options{"client", "server", "v1", "", 2, {}};
  publish::PublishReport first = publish::Publish(options);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.compressed, 4u);

  options.version = "v2";
  publish::PublishReport same = publish::Publish(options);
  EXPECT_EQ(same.compressed, 0u);
  EXPECT_EQ(same.reused, 4u);

  WriteFile("client/readme.txt", "changed");
  fs::remove("client/data/texture/sky.bmp");
  publish::PublishReport changed = publish::Publish(options);
  EXPECT_EQ(changed.compressed, 1u);
  EXPECT_EQ(changed.reused, 2u);
  EXPECT_EQ(changed.removed, 1u);
  EXPECT_FALSE(fs::exists("server/run_dest/data/texture/sky.bmp"));
  EXPECT_EQ(Gunzip(ReadFile("server/run_dest/readme.txt")), "changed");

  // A compressed file lost on the server is written again even though its digest is known.
  fs::remove("server/run_dest/game.bin");
  EXPECT_EQ(publish::Publish(options).compressed, 1u);
  EXPECT_TRUE(fs::exists("server/run_dest/game.bin"));
}

TEST(Publish, RefusesNamesTheLauncherCannotStore) {
  const struct {
    const char* label;
    std::string name;
  } cases[] = {
      {"comma", "a,b.txt"},
      {"line break", "two\nlines"},
      {"control character", "tab\tname"},
      {"over 254 bytes", std::string(200, 'd') + "/" + std::string(60, 'f')},
      {"launcher's own file", "VerInfo.rec"},
  };
  for (const auto& c : cases) {
    test::ScopedWorkDir dir;
    MakeClient();
    WriteFile("client/" + c.name, "x");
    std::string out;
    EXPECT_NE(RunPublish("client server --version v1", &out), 0) << c.label;
    EXPECT_NE(out.find(c.name), std::string::npos) << c.label << ": " << out;
    EXPECT_FALSE(fs::exists("server/run_dest/VerComp.dat")) << c.label;
  }
}

TEST(Publish, DoesNotFollowLinksOutOfTheTree) {
  test::ScopedWorkDir dir;
  MakeClient();
  WriteFile("outside/secret.txt", "secret");
  fs::create_symlink(fs::absolute("outside/secret.txt"), "client/leak.txt");
  fs::create_directory_symlink(fs::absolute("outside"), "client/leakdir");
  fs::create_symlink("readme.txt", "client/alias.txt");
  std::string out;
  ASSERT_EQ(RunPublish("client server --version v1", &out), 0) << out;
  EXPECT_NE(out.find("leak.txt"), std::string::npos) << "the skipped link is named: " << out;
  EXPECT_FALSE(fs::exists("server/run_dest/leak.txt"));
  EXPECT_FALSE(fs::exists("server/run_dest/leakdir"));
  EXPECT_EQ(Gunzip(ReadFile("server/run_dest/alias.txt")), "hello\r\n");
}

TEST(Publish, UsageErrorsExitNonZero) {
  test::ScopedWorkDir dir;
  EXPECT_NE(RunPublish("only-one-arg --version v"), 0);
  EXPECT_NE(RunPublish("missing-dir server --version v"), 0);
  MakeClient();
  EXPECT_NE(RunPublish("client server"), 0) << "the version is required";
}

// The published manifest, set against a local manifest, lists what a client must fetch.
TEST(Publish, PublishedManifestComparesAgainstALocalOne) {
  test::ScopedWorkDir dir;
  MakeClient();
  ASSERT_EQ(RunPublish("client server --version v1 --seed-manifest seed.rec"), 0);
  const std::string oldSky = Md5("client/data/texture/sky.bmp");

  WriteFile("client/game.bin", "patched");                // changed
  WriteFile("client/new/added.dat", "new file");          // missing locally
  WriteFile("client/Readme.txt", "same name, other case");  // case-different name
  ASSERT_EQ(RunPublish("client server --version v2"), 0);
  ASSERT_EQ(DecompressFile("server/run_dest/VerComp.dat", kServerManifest), 1);

  // The local manifest from the first publish, with a damaged file marked and a line doubled.
  std::string local = ReadFile("seed.rec");
  const size_t sky = local.find(oldSky);
  local.replace(sky, 32, kWrongFormat);
  local += "readme.txt," + Md5("client/readme.txt") + ",7\r\n";
  WriteFile(kLocalManifest, local);

  CFileManifest manifest;
  manifest.Load(kLocalManifest);
  CFileManifest::EntryList fetch;
  int64_t total = 0;
  ASSERT_EQ(manifest.Compare(kServerManifest, fetch, total), 1);
  std::vector<std::string> names;
  for (const FileInfo& e : fetch) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Readme.txt", "data/texture/sky.bmp", "game.bin", "new/added.dat"}));
  EXPECT_EQ(total, 21 + 3 + 7 + 8);
  EXPECT_STREQ(fetch[2].digest, Md5("client/game.bin").c_str());
}

}  // namespace
}  // namespace wyn
