// The patches wyn-publish offers beside a release, and the history it keeps to make them.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>

#include "tests/support/ArchiveContent.h"
#include "tests/support/Gzip.h"
#include "tests/support/Spawn.h"
#include "tests/support/TempDir.h"
#include "tests/tools/RunPublish.h"
#include "delta/MakePatch.h"
#include "delta/PatchIndex.h"

namespace fs = std::filesystem;

namespace wyn {
namespace {

using test::ReadFile;
using test::RunPublish;
using test::WriteFile;

// The files below dir, by relative name, leaving out those below the named folders.
std::map<std::string, std::string> FilesBelow(const std::string& dir, const std::set<std::string>& without = {}) {
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().lexically_relative(dir).generic_string();
    if (without.count(name)) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) files[name] = ReadFile(it->path().string());
  }
  return files;
}

PatchIndex ServedIndex(const std::string& dest) {
  PatchIndex index;
  EXPECT_TRUE(ParsePatchIndex(test::Gunzip(ReadFile(dest + "/run_dest/" + kPatchIndex)), index));
  return index;
}

// Five releases of a client whose archive changes each time: published with patches (from
// the last three releases) and without, the served trees differ only by the patches.
TEST(PublishPatches, AWindowOfReleasesAndNothingElseChanges) {
  test::ScopedWorkDir dir;
  std::string archive = test::ArchiveLike(300000, 1);
  std::vector<std::string> digests;  // of the archive, per release
  for (int release = 1; release <= 5; ++release) {
    SCOPED_TRACE(release);
    if (release > 1) archive = test::Revised(archive, release);
    digests.push_back(test::Md5Of(archive));
    WriteFile("client/data/level.pak", archive);
    WriteFile("client/readme.txt", "release " + std::to_string(release));
    const std::string name = "r" + std::to_string(release);
    std::string out;
    ASSERT_EQ(RunPublish("client with --release " + name, &out), 0) << out;
    ASSERT_EQ(RunPublish("client without --release " + name + " --keep-patches 0"), 0);
    EXPECT_TRUE(FilesBelow("with", {"run_dest/VerPatches", "run_dest/VerPatch.dat", ".wyn-history"}) == FilesBelow("without"));
    EXPECT_FALSE(fs::exists("without/.wyn-history"));
    if (release == 1) {
      EXPECT_FALSE(fs::exists("with/run_dest/" + std::string(kPatchIndex))) << "nothing to patch from";
      continue;
    }
    // Patches to this release's archive from each of the last three (readme.txt is too small
    // to be worth one), each served, nothing else.
    const PatchIndex index = ServedIndex("with");
    std::set<std::string> from, served;
    for (const auto& [pair, info] : index) {
      EXPECT_EQ(pair.second, digests.back());
      from.insert(pair.first);
      EXPECT_EQ(fs::file_size("with/run_dest/" + PatchPath(pair.first, pair.second)), static_cast<uintmax_t>(info.patchBytes));
      EXPECT_LT(info.patchBytes, info.wholeBytes * 7 / 10);
      EXPECT_EQ(static_cast<uintmax_t>(info.wholeBytes), fs::file_size("with/run_dest/data/level.pak"));
    }
    const size_t window = std::min(release - 1, 3);
    EXPECT_EQ(from, std::set<std::string>(digests.end() - 1 - window, digests.end() - 1));
    for (const auto& entry : fs::directory_iterator("with/run_dest/VerPatches")) served.insert(entry.path().filename());
    EXPECT_EQ(served.size(), index.size());
    EXPECT_NE(out.find(std::to_string(window) + (window == 1 ? " patch offered (1 made now)" : " patches offered")),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("; a player one release behind fetches "), std::string::npos) << out;
    EXPECT_NE(out.find(": 1 patch ("), std::string::npos) << out;
    EXPECT_NE(out.find(" and 1 whole file ("), std::string::npos) << out;
  }
  // The history keeps what the next release needs: the last three releases and their contents.
  std::multiset<std::string> kept;
  for (const auto& entry : fs::directory_iterator("with/.wyn-history/releases")) kept.insert(entry.path().extension());
  EXPECT_EQ(kept.count(".manifest"), 4u) << "the last three before the next release, and this one";
  EXPECT_EQ(kept.count(".served"), 4u) << "each with its manifest as served";
  EXPECT_EQ(kept.size(), 8u);
  std::set<std::string> contents;
  for (const auto& entry : fs::directory_iterator("with/.wyn-history/contents")) contents.insert(entry.path().filename());
  EXPECT_EQ(contents.count(digests[0]), 0u) << "release 1 is out of the window";
  for (size_t k = 1; k < 5; ++k) EXPECT_EQ(contents.count(digests[k]), 1u) << k;

  // Publishing without patches takes them and the history away.
  ASSERT_EQ(RunPublish("client with --release r6 --keep-patches 0"), 0);
  ASSERT_EQ(RunPublish("client without --release r6 --keep-patches 0"), 0);
  EXPECT_TRUE(FilesBelow("with") == FilesBelow("without"));
}

// The manifest gets a patch of its own from each kept release's manifest as served, which
// makes the new one byte for byte: a release that changes a few files of many is not mostly
// its manifest. A change to the manifest changes only a stretch of its gzip around it.
TEST(PublishPatches, TheManifestGetsAPatchOfItsOwn) {
  test::ScopedWorkDir dir;
  for (int k = 0; k < 2000; ++k) WriteFile("client/data/file" + std::to_string(k) + ".txt", "file " + std::to_string(k));
  std::string out;
  ASSERT_EQ(RunPublish("client server --release r1", &out), 0) << out;
  const std::string first = ReadFile("server/run_dest/VerComp.dat");
  // Two files changed, one added, one removed.
  WriteFile("client/data/file10.txt", "changed");
  WriteFile("client/data/file1500.txt", "changed too");
  WriteFile("client/data/file5000.txt", "new");
  fs::remove("client/data/file700.txt");
  ASSERT_EQ(RunPublish("client server --release r2", &out), 0) << out;
  const std::string second = ReadFile("server/run_dest/VerComp.dat");
  ASSERT_EQ(test::RunCommand("gzip -t server/run_dest/VerComp.dat"), 0);
  EXPECT_NE(test::Gunzip(second).find("data/file5000.txt,"), std::string::npos);

  const PatchIndex index = ServedIndex("server");
  const auto offered = index.find({test::Md5Of(first), test::Md5Of(second)});
  ASSERT_NE(offered, index.end());
  EXPECT_EQ(offered->second.wholeBytes, static_cast<int64_t>(second.size()));
  const std::string patch = "server/run_dest/" + PatchPath(test::Md5Of(first), test::Md5Of(second));
  EXPECT_EQ(fs::file_size(patch), static_cast<uintmax_t>(offered->second.patchBytes));
  EXPECT_LT(offered->second.patchBytes * 5, offered->second.wholeBytes) << "four changes of 2,000 lines";
  WriteFile("first.gz", first);
  ASSERT_EQ(test::RunCommand("zstd -q -d --long=31 --patch-from=first.gz " + patch + " -o made.gz"), 0);
  EXPECT_EQ(ReadFile("made.gz"), second) << "the patch makes the manifest as served";
  EXPECT_NE(out.find(", and the manifest by a patch of "), std::string::npos) << out;

  // The next release offers patches from both kept manifests; without patches, none.
  WriteFile("client/data/file11.txt", "changed");
  ASSERT_EQ(RunPublish("client server --release r3", &out), 0) << out;
  const std::string third = test::Md5Of(ReadFile("server/run_dest/VerComp.dat"));
  for (const std::string& from : {test::Md5Of(first), test::Md5Of(second)}) {
    EXPECT_EQ(ServedIndex("server").count({from, third}), 1u);
    EXPECT_TRUE(fs::exists("server/run_dest/" + PatchPath(from, third)));
  }
  EXPECT_FALSE(fs::exists(patch)) << "a patch to a manifest no longer served goes";
  WriteFile("client/data/file12.txt", "changed");
  ASSERT_EQ(RunPublish("client server --release r4 --keep-patches 0", &out), 0) << out;
  EXPECT_FALSE(fs::exists("server/run_dest/" + std::string(kPatchIndex)));
}

// The same content published again (the key list's revocation needs a release served anew)
// takes no place of a release before it: a player two releases behind still gets a patch.
TEST(PublishPatches, TheSameContentAgainTakesNoPlace) {
  test::ScopedWorkDir dir;
  std::vector<std::string> archives = {test::ArchiveLike(300000, 1)};
  for (int release = 2; release <= 3; ++release) archives.push_back(test::Revised(archives.back(), release));
  for (size_t k = 0; k < archives.size(); ++k) {
    WriteFile("client/data/level.pak", archives[k]);
    ASSERT_EQ(RunPublish("client server --keep-patches 2 --release r" + std::to_string(k + 1)), 0);
  }
  for (const char* again : {"r3", "r3b", "r3c"}) {
    SCOPED_TRACE(again);
    std::string out;
    ASSERT_EQ(RunPublish(std::string("client server --keep-patches 2 --release ") + again, &out), 0) << out;
    const PatchIndex index = ServedIndex("server");
    EXPECT_EQ(index.count({test::Md5Of(archives[0]), test::Md5Of(archives[2])}), 1u) << "from two releases behind";
    EXPECT_EQ(index.count({test::Md5Of(archives[1]), test::Md5Of(archives[2])}), 1u) << "from one release behind";
    size_t kept = 0;
    for (const auto& entry : fs::directory_iterator("server/.wyn-history/releases")) kept += entry.path().extension() == ".manifest";
    EXPECT_EQ(kept, 3u);
  }
}

// --patch-level sets the level of every patch: the lowest and the highest make other patches
// of the same pair than each other and than the level chosen by the pair's size.
TEST(PublishPatches, APatchLevelGivenIsTheOneUsed) {
  test::ScopedWorkDir dir;
  const std::string before = test::Words(600000, 11);
  const std::string after = test::Revised(before, 12);
  std::map<std::string, uintmax_t> sizes;
  for (const char* level : {"", " --patch-level 1", " --patch-level 19"}) {
    const std::string dest = std::string("server") + std::to_string(sizes.size());
    WriteFile("client/notes.txt", before);
    ASSERT_EQ(RunPublish("client " + dest + " --release r1" + level), 0);
    WriteFile("client/notes.txt", after);
    std::string out;
    ASSERT_EQ(RunPublish("client " + dest + " --release r2" + level, &out), 0) << out;
    const PatchIndex index = ServedIndex(dest);
    ASSERT_EQ(index.size(), 1u) << level;
    sizes[level] = static_cast<uintmax_t>(index.begin()->second.patchBytes);
  }
  EXPECT_NE(sizes[" --patch-level 1"], sizes[""]);
  EXPECT_NE(sizes[" --patch-level 19"], sizes[" --patch-level 1"]);
}

// A new content unlike the old one gets no patch worth keeping: the player fetches the whole file.
TEST(PublishPatches, PairsThatGetNoPatch) {
  test::ScopedWorkDir dir;
  const std::string old = test::ArchiveLike(3 << 20, 1);
  std::string out;
  WriteFile("client/level.pak", old);
  // Text that gzip packs to a third: a new text of its kind makes a patch far below 70% of
  // its raw size, yet not clearly smaller than its gzip, which is what a patch is held to.
  WriteFile("client/notes.txt", test::Words(400000, 4));
  ASSERT_EQ(RunPublish("client server --release r1"), 0);
  WriteFile("client/level.pak", test::RandomBytes(3 << 20, 3));
  WriteFile("client/notes.txt", test::Words(400000, 5));
  ASSERT_EQ(RunPublish("client server --release r2", &out), 0) << out;
  EXPECT_NE(out.find("no patches offered (none clearly smaller than its file); a player one release behind fetches "),
            std::string::npos)
      << out;
  EXPECT_FALSE(fs::exists("server/run_dest/" + std::string(kPatchIndex)));
  EXPECT_FALSE(fs::exists("server/run_dest/VerPatches"));
}

// A patch the last release served is kept as it is, unless the server no longer holds it:
// then it is made again, never listed without its file.
TEST(PublishPatches, APatchTheServerLostIsMadeAgain) {
  test::ScopedWorkDir dir;
  const std::string r1 = test::ArchiveLike(300000, 7);
  const std::string r2 = test::Revised(r1, 8);
  WriteFile("client/level.pak", r1);
  WriteFile("client/readme.txt", "r1");
  ASSERT_EQ(RunPublish("client server --release r1"), 0);
  WriteFile("client/level.pak", r2);
  WriteFile("client/readme.txt", "r2");
  ASSERT_EQ(RunPublish("client server --release r2"), 0);
  const std::string patch = "server/run_dest/" + PatchPath(test::Md5Of(r1), test::Md5Of(r2));
  ASSERT_TRUE(fs::exists(patch));
  const std::string made = ReadFile(patch);
  for (const bool lost : {false, true}) {
    SCOPED_TRACE(lost ? "the patch lost" : "the patch served");
    if (lost) fs::remove(patch);
    WriteFile("client/readme.txt", lost ? "r4" : "r3");
    std::string out;
    ASSERT_EQ(RunPublish(std::string("client server --release ") + (lost ? "r4" : "r3"), &out), 0) << out;
    EXPECT_EQ(ReadFile(patch), made);
    EXPECT_EQ(ServedIndex("server").count({test::Md5Of(r1), test::Md5Of(r2)}), 1u);
    EXPECT_EQ(out.find("(1 made now)") != std::string::npos, lost) << out;
  }
}

// An interrupt while a patch is made: nothing is published, nothing is left behind, and the
// history is as it was.
TEST(PublishPatches, AnInterruptWhileAPatchIsMade) {
  test::ScopedWorkDir dir;
  const std::string archive = test::ArchiveLike(48 << 20, 1);
  WriteFile("client/level.pak", archive);
  ASSERT_EQ(RunPublish("client server --release r1"), 0);
  const auto served = FilesBelow("server");
  WriteFile("client/level.pak", test::Revised(archive, 2));
  const pid_t pid = test::SpawnQuiet({WYN_PUBLISH_BIN, "client", "server", "--release", "r2"});
  for (int waited = 0; !fs::exists("server/.wyn-publish/VerPatches") && waited < 5000; ++waited) ::usleep(2000);
  ASSERT_TRUE(fs::exists("server/.wyn-publish/VerPatches")) << "the publish did not get to making the patch";
  ::usleep(100000);
  ::kill(pid, SIGINT);
  EXPECT_EQ(test::WaitForExit(pid), 130);
  EXPECT_TRUE(FilesBelow("server") == served);
}

}  // namespace
}  // namespace wyn
