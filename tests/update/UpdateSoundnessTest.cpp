// The update engine against broken and hostile servers, planted links, kills and long names.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "app/GameLaunch.h"
#include "manifest/Md5.h"
#include "platform/OwnDirectory.h"
#include "platform/TickCount.h"
#include "state/LauncherState.h"
#include "tests/support/ExitTrap.h"
#include "tests/support/Gzip.h"
#include "tests/support/LockHolder.h"
#include "tests/support/RecordingPort.h"
#include "tests/support/Spawn.h"
#include "tests/support/TempDir.h"
#include "tests/update/PublishedServer.h"
#include "tests/update/UpdateRunFixture.h"
#include "tests/update/UpdaterProbe.h"
#include "transfer/CFtpDownloader.h"
#include "update/UpdateDriver.h"

extern char** environ;

namespace fs = std::filesystem;

namespace wyn {
namespace {

using test::PublishedServer;
using test::ReadFile;
using test::ReadTree;
using test::WriteFile;
using Strings = std::vector<std::string>;

// Three small files published by most tests here.
const PublishedServer::Tree kClient = {{"a.txt", "first"}, {"b.txt", "second"}, {"c.txt", "third"}};

// Hex MD5 text of a byte string, the same form that manifest lines carry.
std::string Md5Of(const std::string& bytes) {
  Md5 md5;
  md5.Update(bytes.data(), bytes.size());
  return md5.HexText();
}

// A manifest line for content published under name.
std::string Line(const std::string& name, const std::string& content) {
  // Same layout as record lines: name, MD5, size, then CRLF.
  return name + "," + Md5Of(content) + "," + std::to_string(content.size()) + "\r\n";
}

// Every file or folder below dir that is one of the launcher's temporary files.
Strings Temporaries(const std::string& dir) {
  Strings found;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    // Names are relative to dir and use forward slashes, so the staging folder matches as .wyn/tmp
    // and a staging file matches by its .wyn-tmp- part at any depth.
    const std::string name = e.path().lexically_relative(dir).generic_string();
    if (name.find(".wyn-tmp-") != std::string::npos || name == ".wyn/tmp") found.push_back(name);
  }
  return found;
}

// Runs wyn-update in the current directory; returns its pid.
pid_t StartConsoleUpdate() { return test::SpawnQuiet({WYN_UPDATE_BIN, "--accept-agreement"}); }


class UpdateSoundnessTest : public test::UpdateRunFixture {
 protected:
  test::ScopedWorkDir install;
};

TEST_F(UpdateSoundnessTest, BrokenServerFilesAreFailedFetches) {
  const std::string manifest = "run_dest\r\n" + Line("a.txt", "first") + Line("b.txt", "second") + Line("c.txt", "third");
  // Cutting the last 12 bytes removes the gzip trailer's 8 bytes and the end of the compressed
  // data.
  const std::string truncated = test::Gzip(manifest).substr(0, test::Gzip(manifest).size() - 12);
  // A 600-character name placed between two good lines.
  const std::string longLine = "run_dest\r\n" + Line("a.txt", "first") + std::string(600, 'x') + ",0,1\r\n" +
                               Line("b.txt", "second");
  // Each case states the exit code (-1 for a return), the single message or none, how often
  // VerComp.dat was fetched, and which client files got installed.
  const struct {
    const char* label;
    std::string servedVer;       // empty: as published
    std::string servedManifest;  // empty: as published
    bool staleManifest;          // an interrupted run left a VerComp.dat in the installation
    int exitCode;
    std::string message;
    size_t manifestFetches;
    Strings installed;
  } cases[] = {
      {"VerComp.dat cut short", "", truncated, false, 3,
       "New version found. Unable to obtain patch info, please try again later!", 3, {}},
      {"a stale VerComp.dat and a broken one on the server", "", truncated, true, 3,
       "New version found. Unable to obtain patch info, please try again later!", 3, {}},
      {"ver cut short", test::Gzip("v2\r\n" + std::string(3000, 'n')).substr(0, 40), "", false, -1,
       "Connecting to update server failed. Please download manual patch from official website!", 0, {}},
      {"a manifest line too long ends the reading", "", test::Gzip(longLine), false, -1, "", 1, {"a.txt"}},
  };
  for (const auto& c : cases) {
    test::ScopedWorkDir dir;
    PublishedServer server(kClient, "v2");
    if (!c.servedVer.empty()) WriteFile(server.root() + "/run_dest/ver", c.servedVer);
    if (!c.servedManifest.empty()) WriteFile(server.root() + "/run_dest/VerComp.dat", c.servedManifest);
    // The loop below checks that stale.txt is never requested, so this leftover is not used in
    // place of the broken server copy.
    if (c.staleManifest) WriteFile("VerComp.dat", "run_dest\r\n" + Line("stale.txt", "stale"));
    server.WriteConfig();
    test::RecordingPort port;
    EXPECT_EQ(Run(port), c.exitCode) << c.label;
    if (c.message.empty()) {
      EXPECT_TRUE(port.Messages().empty()) << c.label;
    } else {
      ASSERT_EQ(port.Messages().size(), 1u) << c.label;
      EXPECT_EQ(port.Messages()[0].text, c.message) << c.label;
    }
    size_t manifestFetches = 0;
    for (const std::string& path : server.peer().Retrieved()) {
      // The bool adds 0 or 1.
      manifestFetches += path == "run_dest/VerComp.dat";
      EXPECT_NE(path, "run_dest/stale.txt") << c.label << ": the stale manifest was applied";
    }
    EXPECT_EQ(manifestFetches, c.manifestFetches) << c.label;
    // Holds in every case, including the long-line case where a.txt did install.
    EXPECT_FALSE(test::Exists("ver.rec")) << c.label << ": no release was read whole";
    Strings installed;
    for (const auto& [name, content] : ReadTree(".")) {
      // Working files are left out, so only installed client files are compared.
      if (name != "ver" && name != "VerComp.dat" && name != "_TempData") installed.push_back(name);
    }
    EXPECT_EQ(installed, c.installed) << c.label;
  }
}

TEST_F(UpdateSoundnessTest, LongestNamesInstall) {
  // The nested name is 4 + 250 = 254 characters, as long as the leaf above.
  const PublishedServer::Tree client = {
      {std::string(254, 'n'), "a leaf as long as a manifest name may be"},
      {"dir/" + std::string(250, 'd'), "nested"},
      {"short.txt", "short"},
  };
  PublishedServer server(client);
  server.WriteConfig();
  test::RecordingPort port;
  ASSERT_EQ(Run(port), -1);
  EXPECT_TRUE(port.Messages().empty());
  EXPECT_TRUE(ReadTree(".") == client);
  EXPECT_EQ(ReadFile("ver.rec"), "v1\r\n");
  // No staging file or staging folder is left after a run that completes.
  EXPECT_TRUE(Temporaries(".").empty());
}

// Starts a run and kills it the moment it starts writing a file into its staging folder.
// True when the kill left that file behind; a run that got the processor while the test did
// not may have finished the write first, and then there is nothing to look at.
bool KillWhileWriting() {
  fs::create_directories(kStagingFolder);  // kept by the run, so it can be watched from the start
  const int watch = inotify_init1(IN_CLOEXEC);
  // Without a watch nothing can be caught, so this returns false like a missed attempt and the
  // caller tries again.
  if (watch < 0 || inotify_add_watch(watch, kStagingFolder, IN_CREATE) < 0) return false;
  const pid_t pid = StartConsoleUpdate();
  bool seen = false, ended = false;
  // Loops until a staging file is created, the child ends on its own, or 30 s pass; each poll
  // waits up to 50 ms.
  for (const uint32_t start = GetTickCount(); pid > 0 && !seen && !ended && GetTickCount() - start < 30000;) {
    pollfd ready{watch, POLLIN, 0};
    if (poll(&ready, 1, 50) > 0) {
      alignas(inotify_event) char events[4096];
      const ssize_t got = read(watch, events, sizeof events);
      // Events vary in length: each is the fixed inotify_event header followed by len bytes of
      // name, so the offset advances by both.
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        // rfind from position 0 tests whether the name starts with .wyn-tmp-.
        if (event->len > 0 && std::string(event->name).rfind(".wyn-tmp-", 0) == 0) seen = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    } else {
      // The child is checked for exit without blocking, and only when no event arrived.
      ended = waitpid(pid, nullptr, WNOHANG) == pid;
    }
  }
  // A child that ended on its own was already reaped by waitpid; only a running one is killed.
  if (pid > 0 && !ended) {
    kill(pid, SIGKILL);
    test::WaitForExit(pid);
  }
  close(watch);
  // Both must hold: the creation was seen, and after the kill a temporary remains for the next run
  // to clear away.
  return seen && !Temporaries(".").empty();
}

TEST_F(UpdateSoundnessTest, NothingOfOursStaysAfterAKillWhileWritingAndARun) {
  // Large enough that putting it in place takes a moment to catch.
  std::string big;
  // Appends numbered lines until the content reaches 48 << 20 bytes.
  for (int i = 0; big.size() < (48u << 20); ++i) big += "block " + std::to_string(i) + " of a large game file\n";
  const PublishedServer::Tree client = {{"a.txt", "small"}, {"data/big.pak", big}, {"z.txt", "last"}};
  PublishedServer server(client);

  bool caught = false;
  for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
    // Empties the installation before each attempt so that an earlier attempt's files do not
    // affect the next.
    for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
    server.WriteConfig();
    caught = KillWhileWriting();
  }
  ASSERT_TRUE(caught) << "no run was caught writing a file into place";

  // After the kill, a full run must exit with 0 and leave the published tree and none of the
  // killed run's temporaries.
  EXPECT_EQ(test::WaitForExit(StartConsoleUpdate()), 0);
  EXPECT_TRUE(ReadTree(".") == client);
  EXPECT_EQ(Temporaries("."), Strings{});
}

TEST_F(UpdateSoundnessTest, FailoverFollowsTheSpeedOrder) {
  // Three servers measured at 30, 10 and 20 ms: the second (fastest) refuses the version file,
  // the third (next) answers 450, the first (slowest) has it.
  PublishedServer slowest(kClient), fastest(kClient, "v1", {"refuse:run_dest/ver"}),
      middle(kClient, "v1", {"busy:run_dest/ver"});
  test::RecordingPort port;
  test::UpdaterProbe updater(&port);
  // The server list and echo times are set directly, so SelectServer(0) measures nothing; servers
  // are tried by ascending time: fastest (10), middle (20), slowest (30).
  updater.m_servers1 = {slowest.peer().entry(), fastest.peer().entry(), middle.peer().entry()};
  updater.m_echoTimes = {30, 10, 20};
  updater.m_user = "zan";
  updater.m_password = "qim_tel";
  updater.SelectServer(0);
  EXPECT_EQ(updater.CheckVersion(), 1);
  EXPECT_EQ(fastest.peer().Retrieved(), Strings{"run_dest/ver"});
  EXPECT_EQ(middle.peer().Retrieved(), Strings{"run_dest/ver"});
  EXPECT_EQ(slowest.peer().Retrieved(), (Strings{"run_dest/ver", "run_dest/VerComp.dat"}));
  EXPECT_EQ(updater.m_fetchCount, 3);
}

TEST_F(UpdateSoundnessTest, OneRunPerInstallation) {
  // b.txt stalls on its first fetch, which keeps the first run busy while the second one starts.
  PublishedServer server(kClient, "v1", {"stall:run_dest/b.txt:1"});
  server.WriteConfig();
  const pid_t first = StartConsoleUpdate();
  ASSERT_GT(first, 0);
  // Polls every 10 ms for up to 20 s until the first run has asked for b.txt.
  for (const uint32_t start = GetTickCount(); GetTickCount() - start < 20000; usleep(10000)) {
    const Strings fetched = server.peer().Retrieved();
    if (!fetched.empty() && fetched.back() == "run_dest/b.txt") break;
  }
  // Files fetched before the stalled one are put in place on a worker thread: wait until the
  // first run's tree has settled before taking the picture the second run must not change.
  PublishedServer::Tree before = ReadTree(".");
  // Re-reads the tree every 300 ms until two reads match or 10 s pass.
  for (const uint32_t start = GetTickCount(); GetTickCount() - start < 10000;) {
    usleep(300000);
    PublishedServer::Tree now = ReadTree(".");
    if (now == before) break;
    before = std::move(now);
  }
  const std::string recordBefore = ReadFile("VerInfo.rec");

  std::string out;
  // Exit code 4 while another run holds the installation; stdin is /dev/null so that no prompt
  // waits for input.
  EXPECT_EQ(test::RunCommand(std::string(WYN_UPDATE_BIN) + " --accept-agreement </dev/null", &out), 4) << out;
  EXPECT_NE(out.find("another launcher or wyn-update is working in this installation"), std::string::npos) << out;
  EXPECT_TRUE(ReadTree(".") == before) << "the second run changed nothing";
  EXPECT_EQ(ReadFile("VerInfo.rec"), recordBefore);

  // A killed run leaves no lock behind.
  kill(first, SIGKILL);
  test::WaitForExit(first);
  EXPECT_EQ(test::WaitForExit(StartConsoleUpdate()), 0);
  EXPECT_TRUE(ReadTree(".") == kClient);
  {
    // While a LockHolder is in scope, --verify is refused with 4 as well; once the scope ends it
    // succeeds with 0.
    test::LockHolder other;
    EXPECT_EQ(test::RunCommand(std::string(WYN_UPDATE_BIN) + " --verify </dev/null", &out), 4) << out;
  }
  EXPECT_EQ(test::RunCommand(std::string(WYN_UPDATE_BIN) + " --verify </dev/null", &out), 0) << out;
}

TEST_F(UpdateSoundnessTest, DeliveredProgramsCanRun) {
  // umask 022 makes the expected modes fixed: 0755 for programs and 0644 for other new files.
  const mode_t previous = ::umask(022);
  // game starts with #!, bin/tool starts with the ELF header bytes, readme.txt has #! only in
  // mid-text, and kept.sh already exists with mode 0600.
  const PublishedServer::Tree client = {
      {"game", "#!/bin/sh\necho started > started.txt\n"},
      {"bin/tool", std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(100, '\0')},
      {"readme.txt", "a note: #! counts only at the start\n"},
      {"kept.sh", "#!/bin/sh\necho new\n"},
  };
  WriteFile("kept.sh", "an older file of the player's\n");
  ::chmod("kept.sh", 0600);
  PublishedServer server(client);
  server.WriteConfig();
  test::RecordingPort port;
  ASSERT_EQ(Run(port), -1);
  ::umask(previous);

  // Files recognised as programs by their first bytes get 0755 and other new files get 0644, while
  // a file that already existed keeps its earlier mode.
  const std::map<std::string, mode_t> modes = {
      {"game", 0755}, {"bin/tool", 0755}, {"readme.txt", 0644}, {"kept.sh", 0600}};
  for (const auto& [name, mode] : modes) {
    struct stat st {};
    ASSERT_EQ(::stat(name.c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 07777, mode) << name;
  }
  // The launched script writes started.txt in the working directory; the test waits up to 5 s for
  // it.
  launcherState.gameProgram.Set("./game");
  ASSERT_TRUE(LaunchGame());
  for (const uint32_t start = GetTickCount(); !test::Exists("started.txt") && GetTickCount() - start < 5000;) usleep(10000);
  EXPECT_EQ(ReadFile("started.txt"), "started\n");
}

TEST_F(UpdateSoundnessTest, ProgressCountsEachFileOnceAndOnlyGrows) {
  // b.txt arrives damaged once, so it fails to be put in place and is fetched again.
  PublishedServer server(kClient, "v1", {"corrupt:run_dest/b.txt:1"});
  server.WriteConfig();
  test::RecordingPort port;
  ASSERT_EQ(Run(port), -1);
  EXPECT_TRUE(ReadTree(".") == kClient);
  Strings fetched = server.peer().Retrieved();
  // b.txt is fetched twice: once damaged, once whole.
  EXPECT_EQ(std::count(fetched.begin(), fetched.end(), "run_dest/b.txt"), 2);

  EXPECT_EQ(launcherState.filesDone, 3);
  EXPECT_EQ(launcherState.totalFiles, 3);
  EXPECT_EQ(launcherState.bytesDone, launcherState.totalBytes);
  const std::vector<int64_t> progress = port.Progress();
  ASSERT_FALSE(progress.empty());
  // Every report stays within the total and is never smaller than the one before, and the last
  // equals the total, so the retried b.txt was neither counted twice nor taken back.
  for (size_t i = 0; i < progress.size(); ++i) {
    EXPECT_LE(progress[i], launcherState.totalBytes) << i;
    if (i > 0) {
      EXPECT_GE(progress[i], progress[i - 1]) << "the progress went back at " << i;
    }
  }
  EXPECT_EQ(progress.back(), launcherState.totalBytes);
}

TEST_F(UpdateSoundnessTest, PlantedLinksNeverLeadWritesOut) {
  // The installation is a folder of its own; "outside" lies beside it.
  fs::create_directories("outside/dir");
  fs::create_directories("outside/own");
  // Five read-only decoys outside, one for each file link planted below; mode 0444 shows whether a
  // mode change went through a link.
  for (const char* name : {"a", "temp", "log", "record", "version"}) {
    WriteFile(std::string("outside/") + name, std::string("outside ") + name);
    ::chmod((std::string("outside/") + name).c_str(), 0444);
  }
  // The installation is inst, and data2 is a real folder inside it.
  fs::create_directories("inst/data2");
  fs::current_path("inst");
  const std::string out = fs::absolute("../outside").string();
  // Two client paths and each of the launcher's own files and folders are symbolic links that lead
  // outside.
  fs::create_directory_symlink(out + "/dir", "data");
  fs::create_symlink(out + "/a", "a.txt");
  fs::create_symlink(out + "/temp", "_TempData");
  fs::create_symlink(out + "/log", "ulog.txt");
  fs::create_symlink(out + "/record", "VerInfo.rec");
  fs::create_symlink(out + "/version", "ver.rec");
  fs::create_directory_symlink(out + "/own", ".wyn");
  fs::create_directory_symlink("data2", "alias");  // stays inside: keeps working

  // Files go through both the outside link data and the inside link alias, and a.txt lands where a
  // link stands.
  const PublishedServer::Tree client = {
      {"a.txt", "first"}, {"data/w.txt", "through a link too"}, {"data/x.txt", "through a link"},
      {"alias/y.txt", "inside"}, {"alias/y2.txt", "inside too"}, {"z.txt", "last"}};
  PublishedServer server(client);
  server.WriteConfig();
  test::RecordingPort port;
  EXPECT_EQ(Run(port), -1);
  const PublishedServer::Tree outsideAfter = ReadTree(out);
  fs::current_path("..");

  EXPECT_EQ(outsideAfter.size(), 5u) << "nothing new outside";
  for (const auto& [name, content] : outsideAfter) EXPECT_EQ(content, "outside " + name) << name;
  for (const char* name : {"a", "temp", "log", "record", "version"}) {
    struct stat st {};
    ::stat((std::string("outside/") + name).c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0444u) << name << ": its mode was changed through a link";
  }
  EXPECT_TRUE(fs::is_empty("outside/dir"));
  EXPECT_TRUE(fs::is_empty("outside/own"));

  EXPECT_EQ(ReadFile("inst/a.txt"), "first");
  // a.txt holds the published content and is a regular file: the link was replaced, not followed.
  EXPECT_FALSE(fs::is_symlink("inst/a.txt"));
  EXPECT_EQ(ReadFile("inst/data2/y.txt"), "inside");
  EXPECT_EQ(ReadFile("inst/z.txt"), "last");
  EXPECT_FALSE(test::Exists("inst/ver.rec")) << "data/x.txt was refused, so the run is incomplete";
  const std::string log = ReadFile("inst/ulog.txt");
  // Each file of a folder that leads out is refused, not only the first.
  for (const char* name : {"data/w.txt", "data/x.txt"}) {
    EXPECT_NE(log.find(std::string("Refused <") + name + ">: the path leads out of the installation through a symbolic link"),
              std::string::npos)
        << log;
    EXPECT_EQ(ReadFile("inst/VerInfo.rec").find(name), std::string::npos);
  }
  EXPECT_EQ(ReadFile("inst/data2/y2.txt"), "inside too");
}

TEST_F(UpdateSoundnessTest, NamesTheLauncherWillNotWrite) {
  PublishedServer server(PublishedServer::Tree{{"good.txt", "good"}});
  server.WriteConfig();
  // A new Update.cfg and a launcher named wyn are published as ordinary entries and must be
  // installed.
  const std::string newConfig = ReadFile("Update.cfg") + "// shipped with release 2\n";
  const std::string newLauncher = "#!/bin/sh\necho a new launcher\n";
  WriteFile(server.root() + "/run_dest/wyn", test::Gzip(newLauncher));
  WriteFile(server.root() + "/run_dest/Update.cfg", test::Gzip(newConfig));
  // Names with control characters, dot forms, a double slash, and the launcher's own working
  // files; every one must be refused.
  const Strings refused = {"tab\tname", std::string("ctl\x01name"), "cr\rinside", "del\x7fname", ".", "./", "./x", "a//b",
                           "VerInfo.rec", "wyn_d", ".wyn/lock", "ulog.txt", "Update.dat", "ver", "_TempData"};
  std::string manifest = "run_dest\r\n" + Line("good.txt", "good");
  for (const std::string& name : refused) manifest += Line(name, "hostile");
  manifest += Line("wyn", newLauncher) + Line("Update.cfg", newConfig);
  WriteFile(server.root() + "/run_dest/VerComp.dat", test::Gzip(manifest));
  // A local Update.dat whose single byte must survive, because its manifest entry is refused.
  WriteFile("Update.dat", std::string(1, '\x01'));

  test::RecordingPort port;
  EXPECT_EQ(Run(port), -1);
  EXPECT_TRUE(port.Messages().empty());
  EXPECT_EQ(ReadFile("good.txt"), "good");
  EXPECT_EQ(ReadFile("wyn"), newLauncher) << "a publisher may ship a new launcher";
  EXPECT_EQ(ReadFile("Update.cfg"), newConfig) << "and a new server list";
  EXPECT_EQ(server.peer().Retrieved(),
            (Strings{"run_dest/ver", "run_dest/VerComp.dat", "run_dest/good.txt", "run_dest/wyn", "run_dest/Update.cfg"}));
  EXPECT_EQ(ReadFile("Update.dat"), std::string(1, '\x01'));
  EXPECT_FALSE(test::Exists("wyn_d"));
  EXPECT_FALSE(test::Exists("x"));
  EXPECT_FALSE(test::Exists("ver.rec")) << "the refused entries leave the run incomplete";
  // Refused entries still count as done: the refused ones plus good.txt, wyn and Update.cfg.
  EXPECT_EQ(launcherState.filesDone, static_cast<int32_t>(refused.size() + 3));
  EXPECT_EQ(launcherState.skippedFiles.Get().size(), refused.size());
  const std::string record = ReadFile("VerInfo.rec");
  EXPECT_NE(record.find("good.txt,"), std::string::npos);
  // Matched after a newline so that a refused name is not found inside another line.
  for (const std::string& name : refused) EXPECT_EQ(record.find("\n" + name + ","), std::string::npos) << name;
}

// Sizes that cannot be: a negative or unreadable size is refused like a malformed line (the
// run stays incomplete); a total beyond what any disk holds fails the free-space check.
TEST_F(UpdateSoundnessTest, SizesThatCannotBeAreRefused) {
  // Three bad sizes, one negative, one not a number and one above the largest signed 64-bit value,
  // so only a.txt's 5 bytes are counted.
  const std::string kept = "run_dest\r\n" + Line("a.txt", "first") + "neg.txt," + Md5Of("n") + ",-5\r\n" + "word.txt," +
                           Md5Of("w") + ",many\r\n" + "wide.txt," + Md5Of("x") + ",99999999999999999999\r\n";
  // Two entries with the largest signed 64-bit size each; together they list more bytes than any
  // disk holds, so the free-space check fails.
  const std::string huge = "run_dest\r\n" + Line("a.txt", "first") + "h1.bin," + Md5Of("1") +
                           ",9223372036854775807\r\nh2.bin," + Md5Of("2") + ",9223372036854775807\r\n";
  {
    test::ScopedWorkDir dir;
    PublishedServer server(kClient, "v2");
    WriteFile(server.root() + "/run_dest/VerComp.dat", test::Gzip(kept));
    server.WriteConfig();
    test::RecordingPort port;
    EXPECT_EQ(Run(port), -1);
    EXPECT_EQ(ReadFile("a.txt"), "first");
    EXPECT_EQ(launcherState.totalFiles, 1);
    EXPECT_EQ(launcherState.totalBytes, 5);
    EXPECT_FALSE(test::Exists("ver.rec")) << "a manifest read in part names no release";
  }
  test::ScopedWorkDir dir;
  PublishedServer server(kClient, "v2");
  WriteFile(server.root() + "/run_dest/VerComp.dat", test::Gzip(huge));
  server.WriteConfig();
  test::RecordingPort port;
  // Exit code 3, the same code an unobtainable manifest gives.
  EXPECT_EQ(Run(port), 3);
  ASSERT_EQ(port.Messages().size(), 1u);
  EXPECT_EQ(port.Messages()[0].text.rfind("Requires ", 0), 0u) << port.Messages()[0].text;
  EXPECT_EQ(port.Messages()[0].detail, "the server's manifest lists more bytes than any disk holds");
  EXPECT_FALSE(test::Exists("a.txt")) << "nothing was fetched";
}

// With remove_retired, a server manifest read only in part (a line too long for the reader)
// lists less than the release: every installed file stays.
TEST_F(UpdateSoundnessTest, AManifestReadInPartRemovesNothing) {
  PublishedServer server(kClient, "v1");
  // remove_retired=1 lets a run delete installed files that the manifest no longer lists.
  server.WriteConfig("remove_retired=1\n");
  test::RecordingPort port;
  ASSERT_EQ(Run(port), -1);
  server.Republish({{"a.txt", "changed"}, {"b.txt", "second"}, {"c.txt", "third"}}, "v2");
  // The v2 manifest is cut off by the long line after a.txt, so b.txt and c.txt would look
  // retired; both must stay.
  WriteFile(server.root() + "/run_dest/VerComp.dat",
            test::Gzip("run_dest\r\n" + Line("a.txt", "changed") + std::string(600, 'x') + ",0,1\r\n" +
                       Line("b.txt", "second") + Line("c.txt", "third")));
  ASSERT_EQ(Run(port), -1);
  EXPECT_EQ(ReadFile("a.txt"), "changed");
  EXPECT_EQ(ReadFile("b.txt"), "second");
  EXPECT_EQ(ReadFile("c.txt"), "third");
}

// A download target with other hard links is replaced, never written into: the linked file
// outside the installation keeps its content.
TEST_F(UpdateSoundnessTest, HardLinkedTargetsAreReplacedNotWrittenInto) {
  fs::create_directories("outside");
  fs::create_directories("install");
  WriteFile("outside/staging", "the staging file's other name");
  WriteFile("outside/client", "a client file's other name");
  // The links are made before entering install; the run must replace these entries rather than
  // write through them.
  ASSERT_EQ(::link("outside/staging", "install/_TempData"), 0);
  ASSERT_EQ(::link("outside/client", "install/a.txt"), 0);
  fs::current_path("install");
  PublishedServer server(kClient);
  server.WriteConfig();
  test::RecordingPort port;
  ASSERT_EQ(Run(port), -1);
  EXPECT_EQ(ReadFile("a.txt"), "first");
  fs::current_path("..");
  EXPECT_EQ(ReadFile("outside/staging"), "the staging file's other name");
  EXPECT_EQ(ReadFile("outside/client"), "a client file's other name");
}

// max_rate: a capped run takes at least the time the cap implies, and the time the cap holds
// a transfer back is no stall (here far longer than the stall limit).
TEST_F(UpdateSoundnessTest, TheRateCapHoldsAndIsNoStall) {
  const PublishedServer::Tree client = {{"data.bin", test::RandomBytes(48000, 3)}};
  PublishedServer server(client);
  // max_rate=16 caps the transfer at 16 KB/s: 48000 bytes take about 3 s, far longer than the
  // fixture's 500 ms stall limit.
  server.WriteConfig("max_rate=16\n");
  test::RecordingPort port;
  const uint32_t start = GetTickCount();
  ASSERT_EQ(Run(port), -1);
  // Unsigned subtraction stays correct even if the tick count wraps between the two reads.
  const uint32_t took = GetTickCount() - start;
  EXPECT_TRUE(ReadTree(".") == client);
  EXPECT_GE(took, 2500u) << "48 KB at 16 KB/s";
  EXPECT_TRUE(port.Messages().empty());
}

// More refused files than a transfer has staging files: each gives its staging file back,
// and the run ends (incomplete) at once instead of waiting for one.
TEST_F(UpdateSoundnessTest, ManyRefusedFilesEndTheRunAtOnce) {
  PublishedServer::Tree client;
  std::vector<std::string> rules;
  // Ten files, each refused by the server.
  for (int i = 0; i < 10; ++i) {
    client["f" + std::to_string(i) + ".txt"] = "file " + std::to_string(i);
    rules.push_back("refuse:run_dest/f" + std::to_string(i) + ".txt");
  }
  PublishedServer server(client, "v1", rules);
  server.WriteConfig();
  test::RecordingPort port;
  const uint32_t start = GetTickCount();
  ASSERT_EQ(Run(port), -1);
  // The whole run must end within 10 s.
  EXPECT_LT(GetTickCount() - start, 10000u);
  EXPECT_EQ(launcherState.skippedFiles.Get().size(), 10u);
  // Refused files leave the run marked incomplete.
  EXPECT_EQ(launcherState.incomplete, 1);
}

}  // namespace
}  // namespace wyn
