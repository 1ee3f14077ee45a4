// Updates by patch against real servers and the real publisher: the player ends with what a
// whole-file update gives, fetching patches where the server offers one that fits.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "state/ProgressText.h"
#include "tests/support/ArchiveContent.h"
#include "tests/support/Gzip.h"
#include "tests/support/NginxPeer.h"
#include "tests/support/TempDir.h"
#include "tests/update/PublishedServer.h"
#include "tests/update/UpdateRunFixture.h"
#include "delta/PatchIndex.h"

namespace fs = std::filesystem;

namespace wyn {
namespace {

using test::ArchiveLike;
using test::Md5Of;
using test::PublishedServer;
using test::ReadFile;
using test::ReadTree;
using test::Revised;
using test::Transport;
using Strings = std::vector<std::string>;

// wyn-update in dir (relative to the current directory), with env before it; its exit code.
int UpdateIn(const std::string& dir, std::string* out, const std::string& env = "", const std::string& args = "--accept-agreement") {
  return test::RunCommand("cd '" + dir + "' && " + env + " " + WYN_UPDATE_BIN + " " + args + " </dev/null", out);
}

std::string PatchRemotePath(const std::string& from, const std::string& to) { return "run_dest/" + PatchPath(from, to); }

bool Has(const Strings& list, const std::string& item) { return std::find(list.begin(), list.end(), item) != list.end(); }

// The patches the server log shows fetched.
size_t PatchesFetched(const Strings& retrieved) {
  return std::count_if(retrieved.begin(), retrieved.end(),
                       [](const std::string& path) { return path.rfind("run_dest/VerPatches/", 0) == 0; });
}

// An installation in its own folder below the test's directory, set up for the server.
void MakePlayer(const std::string& dir, const PublishedServer& server, const std::string& extra = "") {
  fs::create_directories(dir);
  server.WriteConfig(extra);
  fs::rename("Update.cfg", dir + "/Update.cfg");
}

// A player in "player" updated to the server's first release, then the second published.
void PlayerAtTheFirstRelease(PublishedServer& server, const PublishedServer::Tree& second) {
  MakePlayer("player", server);
  std::string out;
  ASSERT_EQ(UpdateIn("player", &out), 0) << out;
  server.Republish(second, "r2");
}

TEST(Patches, PlayersOneAndTwoReleasesBehindPatchToTheLatest) {
  test::ScopedWorkDir work;
  PublishedServer::Tree r1 = {
      {"game", "#!/bin/sh\necho game\n"},
      {"data/level.pak", ArchiveLike(1500000, 1)},
      {"data/sound.pak", ArchiveLike(600000, 2)},
      {"readme.txt", "release 1\r\n"},
  };
  PublishedServer::Tree r2 = r1, r3;
  r2["data/level.pak"] = Revised(r1["data/level.pak"], 10);
  r2["readme.txt"] = "release 2\r\n";
  r3 = r2;
  r3["data/level.pak"] = Revised(r2["data/level.pak"], 20);
  r3["data/sound.pak"] = Revised(r1["data/sound.pak"], 21);

  PublishedServer server(r1, "r1", {}, Transport::Ftp, /*patches=*/true);
  std::string out;
  for (const char* player : {"one", "two"}) {
    MakePlayer(player, server);
    ASSERT_EQ(UpdateIn(player, &out), 0) << out;
  }
  EXPECT_EQ(PatchesFetched(server.peer().Retrieved()), 0u) << "a fresh installation has nothing to patch";
  EXPECT_FALSE(Has(server.peer().Retrieved(), std::string("run_dest/") + kPatchIndex)) << "nor asks for patches";

  server.Republish(r2, "r2");
  server.peer().ClearLog();
  ASSERT_EQ(UpdateIn("two", &out), 0) << out;
  EXPECT_TRUE(ReadTree("two") == r2);
  Strings fetched = server.peer().Retrieved();
  EXPECT_TRUE(Has(fetched, PatchRemotePath(Md5Of(r1["data/level.pak"]), Md5Of(r2["data/level.pak"])))) << out;
  EXPECT_FALSE(Has(fetched, "run_dest/data/level.pak"));

  server.Republish(r3, "r3");
  const struct {
    const char* player;
    const PublishedServer::Tree& had;
  } players[] = {{"one", r1}, {"two", r2}};
  for (const auto& p : players) {
    SCOPED_TRACE(p.player);
    server.peer().ClearLog();
    ASSERT_EQ(UpdateIn(p.player, &out), 0) << out;
    EXPECT_TRUE(ReadTree(p.player) == r3);
    EXPECT_EQ(ReadFile(std::string(p.player) + "/ver.rec"), "r3\r\n");
    fetched = server.peer().Retrieved();
    for (const char* name : {"data/level.pak", "data/sound.pak"}) {
      if (p.had.at(name) == r3.at(name)) continue;
      EXPECT_TRUE(Has(fetched, PatchRemotePath(Md5Of(p.had.at(name)), Md5Of(r3.at(name))))) << name << "\n" << out;
      EXPECT_FALSE(Has(fetched, std::string("run_dest/") + name)) << name;
    }
    // What it saved, in the last line.
    EXPECT_TRUE(std::regex_search(out, std::regex("; downloaded [0-9.]+ [KMG]?B, [12] files? by patche?s? \\([0-9.]+ [KMG]?B for [0-9.]+ [KMG]?B of files\\)\n$"))) << out;
    EXPECT_EQ(UpdateIn(p.player, &out, "", "--verify"), 0) << out;
    EXPECT_EQ(out, "4 files intact\n");
  }
}

// What a release does to one file, and whether the player gets it by patch; over each
// transport, in one release for all of them.
TEST(Patches, WhatChangesInAFile) {
  const std::string base = ArchiveLike(400000, 5);
  const struct {
    const char* name;
    std::string before, after;  // empty name side: the file is not in that release
    bool inBefore, inAfter;
    bool patched;
  } cases[] = {
      {"grows.pak", base, base + ArchiveLike(60000, 6), true, true, true},
      {"shrinks.pak", base, base.substr(0, 150000) + base.substr(250000), true, true, true},
      {"prefix.pak", base, base.substr(0, 300000) + ArchiveLike(100000, 7), true, true, true},
      {"revised.pak", base, Revised(base, 8), true, true, true},
      {"emptied.pak", base, "", true, true, false},
      {"unrelated.pak", base, test::RandomBytes(400000, 9), true, true, false},
      {"small.txt", "one line\r\n", "another line\r\n", true, true, false},
      {"new.pak", "", base, false, true, false},
      {"removed.pak", base, "", true, false, false},
      {"unchanged.pak", base, base, true, true, false},
  };
  PublishedServer::Tree before, after;
  for (const auto& c : cases) {
    if (c.inBefore) before[c.name] = c.before;
    if (c.inAfter) after[c.name] = c.after;
  }
  for (Transport transport : {Transport::Ftp, Transport::Http, Transport::Https}) {
    SCOPED_TRACE(test::TransportName(transport));
    test::ScopedWorkDir work;
    PublishedServer server(before, "r1", {}, transport, true);
    MakePlayer("player", server, "remove_retired=1\n");
    std::string out;
    ASSERT_EQ(UpdateIn("player", &out), 0) << out;
    server.Republish(after, "r2");
    server.peer().ClearLog();
    ASSERT_EQ(UpdateIn("player", &out), 0) << out;
    EXPECT_TRUE(ReadTree("player") == after);
    const Strings fetched = server.peer().Retrieved();
    for (const auto& c : cases) {
      const bool byPatch = Has(fetched, PatchRemotePath(Md5Of(c.before), Md5Of(c.after)));
      const bool whole = Has(fetched, std::string("run_dest/") + c.name);
      EXPECT_EQ(byPatch, c.patched) << c.name;
      EXPECT_EQ(whole, c.inAfter && c.before != c.after && !c.patched) << c.name;
    }
    EXPECT_EQ(PatchesFetched(fetched), 4u);
  }
}

// Whatever goes wrong with a patch, the file comes whole in the same run, and the run ends
// well: a failed patch is not one of the four failures a file may have.
TEST(Patches, AFailedPatchFallsBackToTheWholeFile) {
  const PublishedServer::Tree r1 = {{"level.pak", ArchiveLike(800000, 11)}, {"readme.txt", "r1"}};
  PublishedServer::Tree r2 = r1;
  r2["level.pak"] = Revised(r1.at("level.pak"), 12);
  r2["readme.txt"] = "r2";
  const std::string patch = PatchRemotePath(Md5Of(r1.at("level.pak")), Md5Of(r2.at("level.pak")));
  enum class Twist {
    None,
    PlayerChangedTheFile,    // after it was recorded: the patch no longer fits it
    PatchMakesOtherContent,  // a sound patch, of the right size, for another release
  };
  const struct {
    const char* label;
    Strings rules;  // of the server, for the second release
    Twist twist;
    int wholeFetches;  // of run_dest/level.pak
  } cases[] = {
      {"a corrupt patch", {"corrupt:" + patch}, Twist::None, 1},
      {"a patch the server refuses", {"refuse:" + patch}, Twist::None, 1},
      {"a patch cut short", {"drop:" + patch + ":2000"}, Twist::None, 1},
      {"a file the player changed", {}, Twist::PlayerChangedTheFile, 1},
      {"a patch that makes other content", {}, Twist::PatchMakesOtherContent, 1},
      {"a corrupt patch, then the whole file cut three times", {"corrupt:" + patch, "drop:run_dest/level.pak:5000:3"},
       Twist::None, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::ScopedWorkDir work;
    PublishedServer server(r1, "r1", {}, Transport::Ftp, true);
    MakePlayer("player", server);
    std::string out;
    ASSERT_EQ(UpdateIn("player", &out), 0) << out;
    if (c.twist == Twist::PlayerChangedTheFile) {
      std::string changed = r1.at("level.pak");
      changed[1000] ^= 1;
      test::WriteFile("player/level.pak", changed);
    }
    server.Republish(r2, "r2");
    if (c.twist == Twist::PatchMakesOtherContent) {
      const std::string other = Revised(r1.at("level.pak"), 99);
      ASSERT_EQ(other.size(), r2.at("level.pak").size());
      PublishedServer elsewhere(r1, "r1", {}, Transport::Ftp, true);
      elsewhere.Republish({{"level.pak", other}}, "other");
      fs::copy_file(elsewhere.root() + "/" + PatchRemotePath(Md5Of(r1.at("level.pak")), Md5Of(other)),
                    server.root() + "/" + patch, fs::copy_options::overwrite_existing);
    }
    // The second release from a server with the case's misbehaviour.
    test::UpdatePeer misbehaving(server.root(), c.rules);
    test::WriteFile("player/Update.cfg", "server_ip=" + misbehaving.entry() + "\nrun=game\n");
    ASSERT_EQ(UpdateIn("player", &out), 0) << out;
    EXPECT_TRUE(ReadTree("player") == r2);
    const Strings fetched = misbehaving.Retrieved();
    EXPECT_TRUE(Has(fetched, patch)) << out;
    // Each file counted once: the failed patch is not.
    EXPECT_NE(out.find("progress: 100%, 804 KB of 804 KB, files 2 / 2"), std::string::npos) << out;
    EXPECT_EQ(out.find("files 3 / 2"), std::string::npos) << out;
    EXPECT_EQ(std::count(fetched.begin(), fetched.end(), "run_dest/level.pak"), c.wholeFetches) << out;
    EXPECT_NE(out.find("; 1 patch offered could not be used, the whole file was fetched ("), std::string::npos) << out;
    EXPECT_EQ(UpdateIn("player", &out, "", "--verify"), 0) << out;
    EXPECT_EQ(out, "2 files intact\n");
  }
}

// A release that changes a few files of many: its manifest comes as a patch from the one the
// player was served last, which it keeps; whatever is wrong with that patch, the whole
// manifest comes instead in the same run, and the player ends with the release all the same.
TEST(Patches, TheManifestComesAsAPatch) {
  PublishedServer::Tree r1, r2;
  for (int k = 0; k < 600; ++k) r1["data/file" + std::to_string(k) + ".txt"] = "file " + std::to_string(k) + "\r\n";
  r2 = r1;
  r2["data/file7.txt"] = "changed\r\n";
  r2["data/file400.txt"] = "changed too\r\n";
  enum class Twist { None, OtherManifest, NoPatches };
  const struct {
    const char* label;
    std::vector<std::string> rules;  // of the server for the second release; "*" stands for the manifest's patch
    Twist twist;
    bool whole;  // the manifest is fetched whole
  } cases[] = {
      {"the publisher's patch", {}, Twist::None, false},
      {"a corrupt patch", {"corrupt:*"}, Twist::None, true},
      {"a patch the server refuses", {"refuse:*"}, Twist::None, true},
      {"a patch cut short", {"drop:*:300"}, Twist::None, true},
      {"a patch that makes another manifest", {}, Twist::OtherManifest, true},
      {"patches=0 in Update.cfg", {}, Twist::NoPatches, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::ScopedWorkDir work;
    PublishedServer server(r1, "r1", {}, Transport::Ftp, true);
    MakePlayer("player", server, c.twist == Twist::NoPatches ? "patches=0\n" : "");
    std::string out;
    ASSERT_EQ(UpdateIn("player", &out), 0) << out;
    const std::string first = ReadFile(server.root() + "/run_dest/VerComp.dat");
    EXPECT_EQ(ReadFile("player/.wyn/VerComp.dat"), first) << "the manifest as served is kept";
    server.Republish(r2, "r2");
    const std::string second = ReadFile(server.root() + "/run_dest/VerComp.dat");
    const std::string patch = PatchRemotePath(Md5Of(first), Md5Of(second));
    ASSERT_TRUE(fs::exists(server.root() + "/" + patch));
    if (c.twist == Twist::OtherManifest) {
      // A sound patch from the same manifest, to the manifest of another release.
      PublishedServer::Tree other = r2;
      other["data/file9.txt"] = "elsewhere\r\n";
      PublishedServer elsewhere(r1, "r1", {}, Transport::Ftp, true);
      elsewhere.Republish(other, "other");
      const std::string made = ReadFile(elsewhere.root() + "/run_dest/VerComp.dat");
      fs::copy_file(elsewhere.root() + "/" + PatchRemotePath(Md5Of(first), Md5Of(made)), server.root() + "/" + patch,
                    fs::copy_options::overwrite_existing);
    }
    std::vector<std::string> rules = c.rules;
    for (std::string& rule : rules) rule = std::regex_replace(rule, std::regex("\\*"), patch);
    test::UpdatePeer misbehaving(server.root(), rules);
    test::WriteFile("player/Update.cfg", "server_ip=" + misbehaving.entry() + "\nrun=game\n" +
                                             (c.twist == Twist::NoPatches ? "patches=0\n" : ""));
    ASSERT_EQ(UpdateIn("player", &out), 0) << out;
    EXPECT_TRUE(ReadTree("player") == r2);
    const Strings fetched = misbehaving.Retrieved();
    EXPECT_EQ(Has(fetched, "run_dest/VerComp.dat"), c.whole) << out;
    EXPECT_EQ(Has(fetched, patch), c.twist != Twist::NoPatches) << out;
    EXPECT_EQ(ReadFile("player/.wyn/VerComp.dat"), second) << "the next manifest's patch starts from this one";
    for (const char* left : {"player/.wyn/VerComp.dat.fetched", "player/.wyn/VerComp.patch", "player/.wyn/VerPatch.dat"})
      EXPECT_FALSE(fs::exists(left)) << left;
    EXPECT_EQ(UpdateIn("player", &out, "", "--verify"), 0) << out;
    EXPECT_EQ(out, "600 files intact\n");
  }
}

// The last line says what the launcher knows (the bytes it received, the files' listed sizes),
// never what the unsigned index claims: an index that lists every size as 1 byte changes
// nothing in it.
TEST(Patches, TheSummaryTrustsNoClaimOfTheIndex) {
  const PublishedServer::Tree r1 = {{"level.pak", ArchiveLike(800000, 41)}, {"sound.pak", ArchiveLike(300000, 42)}};
  PublishedServer::Tree r2 = r1;
  r2["level.pak"] = Revised(r1.at("level.pak"), 43);
  r2["sound.pak"] = Revised(r1.at("sound.pak"), 44);
  std::string lines[2];
  for (const bool lying : {false, true}) {
    SCOPED_TRACE(lying ? "sizes of 1 in the index" : "the index as published");
    test::ScopedWorkDir work;
    PublishedServer server(r1, "r1", {}, Transport::Ftp, true);
    PlayerAtTheFirstRelease(server, r2);
    std::string out;
    const std::string indexPath = server.root() + "/run_dest/" + kPatchIndex;
    if (lying) {
      const std::string index = test::Gunzip(ReadFile(indexPath));
      const std::string lied = std::regex_replace(index, std::regex(",[0-9]+,[0-9]+(\r?\n)"), ",1,1$1");
      ASSERT_NE(lied, index);
      test::WriteFile(indexPath, test::Gzip(lied));
    }
    ASSERT_EQ(UpdateIn("player", &out), 0) << out;
    EXPECT_TRUE(ReadTree("player") == r2);
    int64_t patchBytes = 0;
    for (const char* name : {"level.pak", "sound.pak"})
      patchBytes += static_cast<int64_t>(
          fs::file_size(server.root() + "/" + PatchRemotePath(Md5Of(r1.at(name)), Md5Of(r2.at(name)))));
    const std::string said = "2 files by patches (" + SizeText(patchBytes) + " for " +
                             SizeText(static_cast<int64_t>(r2.at("level.pak").size() + r2.at("sound.pak").size())) +
                             " of files)";
    EXPECT_NE(out.find(said), std::string::npos) << said << "\n" << out;
    lines[lying] = out.substr(out.rfind("wyn-update: "));
  }
  EXPECT_EQ(lines[0], lines[1]);
}

// Patches lie where web servers serve them: nginx's usual rule against names that start with
// a dot does not touch them. A server that refuses them anyway is named in the last line.
TEST(Patches, WebServersServeThem) {
  test::ScopedWorkDir work;
  const PublishedServer::Tree r1 = {{"level.pak", ArchiveLike(800000, 31)}};
  const PublishedServer::Tree r2 = {{"level.pak", Revised(r1.at("level.pak"), 32)}};
  PublishedServer server(r1, "r1", {}, Transport::Ftp, true);
  server.Republish(r2, "r2");
  const std::string patch = PatchRemotePath(Md5Of(r1.at("level.pak")), Md5Of(r2.at("level.pak")));
  const struct {
    const char* label;
    std::string rules;
    bool patched;
  } cases[] = {
      {"the usual rule against dot files", "location ~ /\\. { deny all; }", true},
      {"a server that refuses the patches", "location /run_dest/VerPatches/ { return 403; }", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::NginxPeer nginx(server.root(), c.rules);
    fs::remove_all("player");
    fs::create_directories("player");
    for (const auto& [name, content] : r1) test::WriteFile("player/" + name, content);
    test::WriteFile("player/VerInfo.rec", "run_dest\r\nlevel.pak," + Md5Of(r1.at("level.pak")) + "," +
                                              std::to_string(r1.at("level.pak").size()) + "\r\n");
    test::WriteFile("player/Update.cfg", "server_ip=" + nginx.httpOrigin() + "\n");
    std::string out;
    ASSERT_EQ(UpdateIn("player", &out), 0) << out;
    EXPECT_TRUE(ReadTree("player") == r2);
    const std::string last = out.substr(out.rfind("wyn-update: updated to r2"));
    if (c.patched) {
      EXPECT_NE(last.find(", 1 file by a patch ("), std::string::npos) << out;
    } else {
      EXPECT_NE(last.find("; 1 patch offered could not be used, the whole file was fetched (" + patch +
                          " refused on " + nginx.httpOrigin() + " (403 Forbidden))"),
                std::string::npos)
          << out;
    }
  }
}

// A patched file needs its patch and its new content on disk, not twice its size: an update
// that patches fits where the whole files would not, and the check says what it needs in the
// message's own units.
TEST(Patches, ThePatchedFilesNeedOnlyTheirPatchAndContent) {
  test::ScopedWorkDir work;
  if (test::RunCommand("unshare -m true") != 0) GTEST_SKIP() << "no private mount namespace can be made here";
  const PublishedServer::Tree r1 = {{"level.pak", ArchiveLike(2000000, 41)}};
  const PublishedServer::Tree r2 = {{"level.pak", Revised(r1.at("level.pak"), 42)}};
  PublishedServer server(r1, "r1", {}, Transport::Ftp, true);
  PlayerAtTheFirstRelease(server, r2);
  std::string out;
  // 4.5 MB of room, 2 MB of it the installed file: 2.5 MB free, less than twice the file.
  const auto run = [](const std::string& config) {
    return std::string("unshare -m sh -c 'mkdir -p small && mount -t tmpfs -o size=4500k tmpfs small && ") +
           "cp -a player/. small/ && printf \"" + config + "\" >> small/Update.cfg && cd small && " + WYN_UPDATE_BIN +
           " --accept-agreement </dev/null; code=$?; cd .. && cp -a small/level.pak patched.pak 2>/dev/null; exit $code'";
  };
  EXPECT_EQ(test::RunCommand(run(""), &out), 0) << out;
  EXPECT_EQ(ReadFile("patched.pak"), r2.at("level.pak"));
  EXPECT_NE(out.find("; downloaded "), std::string::npos) << out;
  // Without patches the whole file needs twice its size: refused, the figure in the message's units.
  EXPECT_EQ(test::RunCommand(run("patches=0\\n"), &out), 3) << out;
  EXPECT_NE(out.find("Requires 4.0 MB space on your harddisk."), std::string::npos) << out;
  EXPECT_NE(out.find("the update needs 4.0 MB free in the installation, 2.6 MB are free"), std::string::npos) << out;
}

// A kill while a patch is applied, just before or just after the patched file takes its
// place: the next run ends with the release, and a verification finds every file intact.
TEST(Patches, AKillWhileAPatchIsAppliedResumes) {
  const PublishedServer::Tree r1 = {{"level.pak", ArchiveLike(900000, 13)}, {"readme.txt", "r1"}};
  PublishedServer::Tree r2 = r1;
  r2["level.pak"] = Revised(r1.at("level.pak"), 14);
  r2["readme.txt"] = "r2";
  const std::string patch = PatchRemotePath(Md5Of(r1.at("level.pak")), Md5Of(r2.at("level.pak")));
  const struct {
    const char* action;
    bool patchedAgain;  // the next run fetches the patch again
  } cases[] = {{"kill-before", true}, {"kill-after", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    test::ScopedWorkDir work;
    PublishedServer server(r1, "r1", {}, Transport::Ftp, true);
    PlayerAtTheFirstRelease(server, r2);
    std::string out;
    EXPECT_NE(UpdateIn("player", &out,
                       std::string("WYN_RENAME_TARGET=level.pak WYN_RENAME_ACTION=") + c.action +
                           " LD_PRELOAD=" + WYN_RENAME_HOOK),
              0)
        << "the run was killed\n" << out;
    EXPECT_TRUE(Has(server.peer().Retrieved(), patch));
    EXPECT_EQ(ReadFile("player/level.pak") == r2.at("level.pak"), !c.patchedAgain);
    server.peer().ClearLog();
    ASSERT_EQ(UpdateIn("player", &out), 0) << out;
    EXPECT_TRUE(ReadTree("player") == r2);
    EXPECT_EQ(Has(server.peer().Retrieved(), patch), c.patchedAgain) << out;
    EXPECT_FALSE(Has(server.peer().Retrieved(), "run_dest/level.pak")) << out;
    EXPECT_EQ(UpdateIn("player", &out, "", "--verify"), 0) << out;
    EXPECT_EQ(out, "2 files intact\n");
  }
}

// patches=0 (an installation the player suspects): every file comes whole, and the patches
// are not even asked about.
TEST(Patches, TurnedOffEveryFileComesWhole) {
  test::ScopedWorkDir work;
  const PublishedServer::Tree r1 = {{"level.pak", ArchiveLike(500000, 15)}};
  const PublishedServer::Tree r2 = {{"level.pak", Revised(r1.at("level.pak"), 16)}};
  PublishedServer server(r1, "r1", {}, Transport::Ftp, true);
  MakePlayer("player", server, "patches=0\n");
  std::string out;
  ASSERT_EQ(UpdateIn("player", &out), 0) << out;
  server.Republish(r2, "r2");
  server.peer().ClearLog();
  ASSERT_EQ(UpdateIn("player", &out), 0) << out;
  EXPECT_TRUE(ReadTree("player") == r2);
  EXPECT_EQ(server.peer().Retrieved(), (Strings{"run_dest/ver", "run_dest/VerComp.dat", "run_dest/level.pak"}));
  EXPECT_EQ(out.find("patched"), std::string::npos) << out;
}

}  // namespace
}  // namespace wyn
