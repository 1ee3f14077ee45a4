// wyn-update as its users meet it: its lines, its causes, its exit codes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "manifest/CFileManifest.h"
#include "manifest/FileDigest.h"
#include "platform/TickCount.h"
#include "tests/support/Gzip.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/Spawn.h"
#include "tests/support/TempDir.h"
#include "tests/update/PublishedServer.h"
#include "update/Decompress.h"

namespace fs = std::filesystem;

namespace wyn {
namespace {

using test::ReadFile;
using test::WriteFile;

int RunUpdate(const std::string& args, std::string* output = nullptr) {
  return test::RunCommand(std::string(WYN_UPDATE_BIN) + " " + args + " </dev/null", output);
}

// The last line a run printed.
std::string LastLine(const std::string& out) {
  const size_t end = out.find_last_not_of('\n');
  if (end == std::string::npos) return {};
  const size_t start = out.rfind('\n', end);
  return out.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

bool CanUnshare(const char* what) { return test::RunCommand(std::string("unshare ") + what + " true") == 0; }

TEST(Console, RunsEndWithALineThatSaysWhatHappened) {
  test::ScopedWorkDir install;
  test::PublishedServer server({{"a.txt", "alpha"}, {"data/b.bin", std::string(70000, 'b')}}, "1.0.3");
  server.WriteConfig();
  std::string out;
  EXPECT_EQ(RunUpdate("", &out), 6) << out;
  EXPECT_NE(out.find("the update (2 new or changed files, 70.0 KB) needs the user agreement, which you can read at "
                     "http://www.wyn-publisher.example/agreement.htm"),
            std::string::npos)
      << out;
  EXPECT_EQ(LastLine(out), "wyn-update: not updated: the user agreement was declined (it is at "
                           "http://www.wyn-publisher.example/agreement.htm)");
  EXPECT_FALSE(test::Exists("a.txt"));

  EXPECT_EQ(RunUpdate("--accept-agreement", &out), 0) << out;
  for (const char* line : {"Searching best Update Server\n", "Update in progress...\n", "progress: 100%",
                           "files 2 / 2", "Update completed!\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << " missing from:\n" << out;
  EXPECT_EQ(LastLine(out), "wyn-update: updated to 1.0.3: 2 files, 70.0 KB");
  EXPECT_EQ(out.find("qim_tel"), std::string::npos) << "the FTP password is never shown";
  // A run over before its speed was measured: no "calculating" once it is whole.
  EXPECT_EQ(out.find("100%, 70.0 KB of 70.0 KB, files 2 / 2, calculating speed"), std::string::npos) << out;

  EXPECT_EQ(RunUpdate("--accept-agreement", &out), 0) << out;
  EXPECT_EQ(LastLine(out), "wyn-update: client 1.0.3 is up to date");

  server.WriteConfig("skip_update=1\n");
  EXPECT_EQ(RunUpdate("--accept-agreement", &out), 0) << out;
  EXPECT_EQ(LastLine(out), "wyn-update: not updated: skip_update is set in Update.cfg");
}

TEST(Console, CommandLineConventions) {
  test::ScopedWorkDir install;
  std::string out;
  const std::string help = "Try 'wyn-update --help' for more information.\n";
  const struct {
    const char* args;
    std::string said;
  } usage[] = {
      {"--bogus", "wyn-update: unknown option --bogus\n" + help},
      {"--acept-agreement", "wyn-update: unknown option --acept-agreement (did you mean --accept-agreement?)\n" + help},
      {"-x", "wyn-update: unknown option -x\n" + help},
      {"--verify --launch", "wyn-update: --verify and --launch cannot go together\n" + help},
      {"extra", "wyn-update: unexpected argument extra\n" + help},
  };
  for (const auto& c : usage) {
    EXPECT_EQ(RunUpdate(c.args, &out), 64) << c.args;
    EXPECT_EQ(out, c.said) << c.args;
  }
  EXPECT_EQ(RunUpdate("--version", &out), 0);
  EXPECT_EQ(out, std::string("wyn-update ") + WYN_VERSION + "\n");
  EXPECT_EQ(RunUpdate("--help", &out), 0);
  for (const char* text : {"--accept-agreement", "--verify", "--launch", "--verbose", "Exit codes:", "7    update servers",
                           "9    the installation cannot be written", "64   the command line is wrong",
                           "10   release_key or release_root", "of another\n       channel",
                           "4 another launcher or wyn-update is working here"})
    EXPECT_NE(out.find(text), std::string::npos) << text;
  EXPECT_EQ(out.find("Excludes"), std::string::npos) << out;
}

TEST(Console, CausesAreNamed) {
  const struct {
    const char* label;
    const char* unshare;  // run in a namespace of its own ("" for none)
    std::string config;   // Update.cfg after server_ip, "" for the server's own
    bool removeVer;
    int code;
    std::vector<std::string> said;
  } cases[] = {
      {"nothing listens", "", "server_ip=" + test::UnusedServerEntry() + "\n", false, 7,
       {"Connecting to update server failed!", "cannot connect to 127.0.0.1:", ": Connection refused"}},
      {"the host is unknown (no network at all)", "-n", "server_ip=no-such-host.invalid\n", false, 7,
       {"not updated: the server's version file could not be fetched: unknown host no-such-host.invalid"}},
      {"the login is rejected", "", "ftp_password=wrong\n", false, 7, {": login rejected (530"}},
      {"no version file on the server", "", "", true, 7, {"run_dest/ver not found on the server 127.0.0.1:"}},
  };
  // Two servers, one down and one that rejects the login: each is named with its own cause,
  // the one that answered first.
  {
    test::ScopedWorkDir install;
    test::PublishedServer server(test::PublishedServer::Tree{{"a.txt", "alpha"}});
    const std::string down = test::UnusedServerEntry();
    WriteFile("Update.cfg", "server_ip=" + down + "\nserver_ip=" + server.peer().entry() + "\nftp_password=wrong\n");
    std::string out;
    EXPECT_EQ(RunUpdate("--accept-agreement", &out), 7) << out;
    const std::string tail = "wyn-update: not updated: the server's version file could not be fetched:\n  " +
                             server.peer().entry() + ": login rejected (530 ";
    EXPECT_NE(out.find(tail), std::string::npos) << out;
    EXPECT_NE(out.find(")\n  cannot connect to " + down + ": Connection refused\n", out.find(tail)), std::string::npos)
        << out;
  }
  for (const auto& c : cases) {
    if (c.unshare[0] != '\0' && !CanUnshare(c.unshare)) {
      ADD_FAILURE() << c.label << ": no namespace can be made here";
      continue;
    }
    test::ScopedWorkDir install;
    test::PublishedServer server(test::PublishedServer::Tree{{"a.txt", "alpha"}});
    if (c.removeVer) fs::remove(server.root() + "/run_dest/ver");
    server.WriteConfig();
    if (!c.config.empty()) {
      const bool replaces = c.config.rfind("server_ip=", 0) == 0;
      WriteFile("Update.cfg", replaces ? c.config : ReadFile("Update.cfg") + c.config);
    }
    std::string out;
    const std::string command =
        std::string(c.unshare[0] ? std::string("unshare ") + c.unshare + " " : "") + WYN_UPDATE_BIN + " --accept-agreement </dev/null";
    EXPECT_EQ(test::RunCommand(command, &out), c.code) << c.label << "\n" << out;
    for (const std::string& text : c.said) EXPECT_NE(out.find(text), std::string::npos) << c.label << ": " << text << "\n" << out;
    EXPECT_EQ(out.find("qim_tel"), std::string::npos) << c.label;
  }
}

// The server's manifest arrives but its copy in the installation cannot be written: the
// installation's fault (exit 9), never a manifest the server could not give (3).
TEST(Console, AManifestCopyThatCannotBeWrittenIsTheInstallations) {
  test::ScopedWorkDir dir;
  test::PublishedServer server(test::PublishedServer::Tree{{"a.txt", "alpha"}});
  server.WriteConfig();
  WriteFile(std::string(kServerManifest) + "/in-the-way", "a folder where the copy goes");
  std::string out;
  EXPECT_EQ(RunUpdate("--accept-agreement", &out), 9) << out;
  EXPECT_NE(LastLine(out).find(kServerManifest), std::string::npos) << out;
  EXPECT_EQ(out.find("Connecting to update server failed"), std::string::npos) << "no server is blamed:\n" << out;
}

TEST(Console, AReadOnlyInstallationIsNamed) {
  test::ScopedWorkDir dir;
  if (!CanUnshare("-m")) GTEST_SKIP() << "no private mount namespace can be made here";
  test::PublishedServer server(test::PublishedServer::Tree{{"a.txt", "alpha"}});
  fs::create_directory("install");
  fs::current_path("install");
  server.WriteConfig();
  fs::current_path("..");
  std::string out;
  const int code = test::RunCommand("unshare -m sh -c 'mount --bind install install && mount -o remount,ro,bind install && "
                                    "cd install && " + std::string(WYN_UPDATE_BIN) + " --accept-agreement </dev/null'",
                                    &out);
  EXPECT_EQ(code, 9) << out;
  EXPECT_EQ(LastLine(out).rfind("wyn-update: not updated: cannot write in the installation (", 0), 0u) << out;
  EXPECT_NE(LastLine(out).find("): Read-only file system"), std::string::npos) << out;
  EXPECT_EQ(out.find("Connecting to update server failed"), std::string::npos) << "no server is blamed:\n" << out;
}

// A small volume of its own: a tmpfs in a private mount namespace.
TEST(Console, AFullDiskIsNamed) {
  test::ScopedWorkDir dir;
  if (!CanUnshare("-m")) GTEST_SKIP() << "no private mount namespace can be made here";
  // Too little room for the listed files: refused before anything is fetched.
  test::PublishedServer server(test::PublishedServer::Tree{{"big.bin", std::string(300000, 'z')}});
  fs::create_directory("small");
  server.WriteConfig();
  const auto run = [](const char* size) {
    return std::string("unshare -m sh -c 'mount -t tmpfs -o size=") + size +
           " tmpfs small && cp Update.cfg small/ && cd small && " + WYN_UPDATE_BIN + " --accept-agreement </dev/null'";
  };
  std::string out;
  EXPECT_EQ(test::RunCommand(run("512k"), &out), 3) << out;
  EXPECT_NE(out.find("Requires 600 KB space on your harddisk. Please delete some files to make space!"), std::string::npos)
      << out;
  // The cause beneath names the same figure in the same units.
  EXPECT_NE(LastLine(out).find("not updated: the update needs 600 KB free in the installation, "), std::string::npos)
      << out;
  EXPECT_EQ(out.find("Update in progress..."), std::string::npos) << "no progress was shown";

  // Manifests that list less than comes: a transfer that brings more than its listed size can
  // pack to fails before it fills the disk or the memory.
  const std::string big = test::RandomBytes(4 << 20, 5);
  WriteFile(server.root() + "/run_dest/big.bin", test::Gzip(big));
  char digest[kDigestTextSize];
  WriteFile("big.plain", big);
  GetFileDigest("big.plain", digest);
  for (const int64_t listed : {int64_t{1200000}, int64_t{1000}}) {
    WriteFile(server.root() + "/run_dest/VerComp.dat",
              test::Gzip(std::string("run_dest\r\nbig.bin,") + digest + "," + std::to_string(listed) + "\r\n"));
    EXPECT_EQ(test::RunCommand(run("8m"), &out), 2) << out;
    EXPECT_NE(out.find("Downloading timed out!"), std::string::npos) << out;
    EXPECT_NE(LastLine(out).find("not updated: run_dest/big.bin from 127.0.0.1:" + std::to_string(server.peer().port()) +
                                 " is larger than it can be (more than " + std::to_string(GzipBound(listed)) + " bytes)"),
              std::string::npos)
        << out;
  }

  // A disk that another program fills while the file comes (the room was there when it was
  // measured): the installation's fault, named as full (exit 9), with no attempt of the
  // server's spent on it; what came is kept, and once there is room the next run goes on from
  // there and ends.
  test::PublishedServer slow(test::PublishedServer::Tree{{"big.bin", big}}, "v1", {"--rate=800"});
  fs::remove_all("small");
  fs::create_directory("small");
  slow.WriteConfig();
  const std::string update = std::string(WYN_UPDATE_BIN) + " --accept-agreement </dev/null";
  EXPECT_EQ(test::RunCommand("unshare -m sh -c 'mount -t tmpfs -o size=10m tmpfs small && cp Update.cfg small/ && "
                             "cd small || exit 99; (sleep 1; dd if=/dev/zero of=filler bs=64k 2>/dev/null) & " +
                                 update + "; echo \"first run: $?\"; wait; echo \"kept: $(cat .wyn/partial/* | wc -c)\"; "
                                 "rm filler; " + update + "; echo \"second run: $?\"; cmp big.bin ../big.plain && echo same'",
                             &out),
            0)
      << out;
  EXPECT_NE(out.find("wyn-update: not updated: cannot write a staging file in .wyn/partial: No space left on device\n"
                     "first run: 9\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Downloading timed out!"), std::string::npos) << out;
  EXPECT_EQ(out.find("kept: 0\n"), std::string::npos) << "what came was kept:\n" << out;
  EXPECT_NE(out.find("second run: 0\nsame\n"), std::string::npos) << out;
  const std::vector<std::string> asked = slow.peer().Retrieved();
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "run_dest/big.bin"), 2) << "one ask a run";
  const std::vector<long long> resumed = slow.peer().RestOffsets();
  ASSERT_EQ(resumed.size(), 1u);
  EXPECT_GT(resumed[0], 0) << "the second run went on from the kept bytes";
}

TEST(Console, UpdateCfgMistakesAreNamed) {
  test::ScopedWorkDir install;
  test::PublishedServer server(test::PublishedServer::Tree{{"a.txt", "alpha"}});
  std::string out;
  // No Update.cfg: not a game installation; nothing is made here.
  EXPECT_EQ(RunUpdate("--accept-agreement", &out), 5) << out;
  EXPECT_EQ(out, "wyn-update: no Update.cfg here: run wyn-update in the game's installation folder\n");
  EXPECT_FALSE(test::Exists(".wyn"));
  EXPECT_FALSE(test::Exists("Update.dat"));

  WriteFile("Update.cfg", "sever_ip=" + server.peer().entry() + "\nrnu=game\nsever_ip=again\n");
  EXPECT_EQ(RunUpdate("--accept-agreement", &out), 1) << out;
  // The window's texts stay in the window: its Chinese message and its button's name.
  EXPECT_EQ(out.find("Please press"), std::string::npos) << out;
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) << out;
  EXPECT_NE(out.find("warning: Update.cfg: unknown key \"sever_ip\" (did you mean \"server_ip\"?)"), std::string::npos) << out;
  EXPECT_NE(out.find("warning: Update.cfg: unknown key \"rnu\" (did you mean \"run\"?)"), std::string::npos) << out;
  EXPECT_EQ(out.find("unknown key \"sever_ip\"", out.find("unknown key \"sever_ip\"") + 1), std::string::npos)
      << "once per key:\n" << out;
  EXPECT_EQ(LastLine(out), "wyn-update: not updated: Update.cfg has no server_ip line: no update server for update point 1");

  // An entry that names no server is named with its line, before any server is asked.
  WriteFile("Update.cfg", "// the main server\nserver_ip=" + server.peer().entry() + " // main server\n");
  EXPECT_EQ(RunUpdate("--accept-agreement", &out), 5) << out;
  // Said once: as the warning, which the last line points at.
  const std::string cause = "Update.cfg line 2: \"" + server.peer().entry() +
                            " // main server\" is not a server (a comment goes on a line of its own; an entry is HOST, "
                            "HOST:PORT, ftp://HOST[:PORT] or http(s)://HOST[:PORT][/PATH])";
  EXPECT_NE(out.find("wyn-update: warning: " + cause), std::string::npos) << out;
  EXPECT_EQ(out.find(cause), out.rfind(cause)) << out;
  EXPECT_EQ(LastLine(out), "wyn-update: not updated: no update server can be used (see the warning above)") << out;
  EXPECT_TRUE(server.peer().Retrieved().empty());
  EXPECT_EQ(out.find("Connecting to update server failed"), std::string::npos) << out;
  // Credentials never go in a server's address (nor into any output); garbage is no server.
  for (const std::string& entry : {std::string("https://player:s3cret@127.0.0.1/"), std::string("127.0.0.1:65536"),
                                   std::string("http://127.0.0.1:0"), std::string("not a server at all")}) {
    WriteFile("Update.cfg", "server_ip=" + entry + "\n");
    EXPECT_EQ(RunUpdate("--accept-agreement", &out), 5) << out;
    EXPECT_NE(out.find("Update.cfg line 1: "), std::string::npos) << out;
    EXPECT_EQ(out.find("s3cret"), std::string::npos) << out;
  }
  EXPECT_NE(out.find("a server entry holds no blanks"), std::string::npos) << out;

  // Values that cannot work: each said once, with what is used instead; the run goes on
  // with the entries that can be used.
  WriteFile("Update.cfg", "server_ip=" + server.peer().entry() + "\nserver_ip=:21\nparallel=40\nmax_rate=abc\n"
                          "remove_retired=yes\n");
  EXPECT_EQ(RunUpdate("--accept-agreement", &out), 0) << out;
  for (const char* warning : {"warning: Update.cfg line 2: \":21\" is not a server (it names no host; ",
                              "warning: Update.cfg line 3: parallel=40 is more than 16; 16 is used\n",
                              "warning: Update.cfg line 4: max_rate=abc is not a number of KB per second; no cap is used\n",
                              "warning: Update.cfg line 5: remove_retired=yes is neither 0 nor 1; 0 (installed files are "
                              "kept) is used\n"})
    EXPECT_NE(out.find(warning), std::string::npos) << warning << "\n" << out;
  EXPECT_EQ(ReadFile("a.txt"), "alpha");
  for (const char* name : {"a.txt", "ver.rec", "VerInfo.rec"}) fs::remove(name);

  WriteFile("Update.cfg", "server_ip=ftp://" + server.peer().entry() + "/\n");
  EXPECT_EQ(RunUpdate("--accept-agreement -v", &out), 0) << out;
  EXPECT_EQ(ReadFile("a.txt"), "alpha");
  EXPECT_NE(out.find("wyn-update: asking ftp://" + server.peer().entry() + "/ for run_dest/ver"), std::string::npos) << out;
  EXPECT_NE(out.find("wyn-update: fetched a.txt ("), std::string::npos) << out;
}

TEST(Console, FilesTheServerRefusedAreNamedAndCounted) {
  test::ScopedWorkDir install;
  test::PublishedServer server({{"a.txt", "alpha"}, {"b.txt", "beta"}}, "v1", {"refuse:run_dest/b.txt:1"});
  server.WriteConfig();
  std::string out;
  EXPECT_EQ(RunUpdate("--accept-agreement", &out), 8) << out;
  EXPECT_NE(out.find("1 file was not installed; the next run fetches it again:\n  b.txt: run_dest/b.txt not found on "
                     "the server 127.0.0.1:"),
            std::string::npos)
      << out;
  EXPECT_EQ(LastLine(out), "wyn-update: updated to v1 without 1 of its 2 files; run wyn-update again to fetch them");
  EXPECT_EQ(RunUpdate("--accept-agreement", &out), 0) << out;
  EXPECT_EQ(ReadFile("b.txt"), "beta");
}

// --verify --quick reads only the files whose size or times are not what the launcher saw
// when it put them in place (or last read them whole): a file changed in place is found,
// also when its modification time was set back.
TEST(Console, AQuickVerifyReadsOnlyWhatChanged) {
  test::ScopedWorkDir install;
  const test::PublishedServer::Tree client = {{"a.txt", "alpha"}, {"b.txt", "bravo"}, {"data/c.bin", "charlie"}};
  test::PublishedServer server(client, "v1");
  server.WriteConfig();
  std::string out;
  ASSERT_EQ(RunUpdate("--accept-agreement", &out), 0) << out;
  EXPECT_EQ(RunUpdate("--quick", &out), 64) << "only with --verify:\n" << out;
  // Files written within a tick of the notes are read (a change in that tick could leave the
  // same times); once read whole they are noted again.
  ::sleep(2);
  ASSERT_EQ(RunUpdate("--verify --quick", &out), 0) << out;
  ::sleep(2);
  ASSERT_EQ(RunUpdate("--verify --quick", &out), 0) << out;
  EXPECT_EQ(out, "3 files intact (a quick check: 0 of 3 read, the others unchanged since they were put in place)\n");
  EXPECT_EQ(RunUpdate("--verify", &out), 0) << out;
  EXPECT_EQ(out, "3 files intact\n") << "the full check reads every file and says nothing more";

  // Changed in place, same size: one with a new time, one with its old time set back.
  WriteFile("a.txt", "alphA");
  struct stat before {};
  ASSERT_EQ(::stat("b.txt", &before), 0);
  WriteFile("b.txt", "bravO");
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, "b.txt", times, 0), 0);
  EXPECT_EQ(RunUpdate("--verify --quick", &out), 1) << out;
  EXPECT_EQ(out, "a.txt: changed\nb.txt: changed\n2 of 3 files damaged; run wyn-update to repair them (a quick check: 2 "
                 "of 3 read, the others unchanged since they were put in place)\n");
  EXPECT_EQ(RunUpdate("--accept-agreement", &out), 0) << out;
  EXPECT_EQ(ReadFile("a.txt"), "alpha");
  // A missing file is looked for, not read: it is not counted as read.
  ::sleep(2);
  ASSERT_EQ(RunUpdate("--verify --quick", &out), 0) << out;
  fs::remove("a.txt");
  EXPECT_EQ(RunUpdate("--verify --quick", &out), 1) << out;
  EXPECT_NE(out.find("1 of 3 files damaged; run wyn-update to repair them (a quick check: 0 of 3 read, the others "
                     "unchanged since they were put in place)"), std::string::npos) << out;
}

// On exFAT (as on FAT, and file systems through FUSE) a file's change time follows its
// modification time, which anyone can set back: the quick check cannot trust its notes there,
// reads every file and says so, and finds a byte changed in place with its time set back.
TEST(Console, AQuickVerifyOnExfatReadsAndSaysWhy) {
  test::ScopedWorkDir dir;
  if (!CanUnshare("-m") || test::RunCommand("command -v mkfs.exfat mount.exfat-fuse losetup >/dev/null") != 0 ||
      !fs::exists("/dev/fuse"))
    GTEST_SKIP() << "no exFAT can be loop-mounted here (exfatprogs, exfat-fuse, loop devices, FUSE)";
  ASSERT_EQ(test::RunCommand("truncate -s 64M exfat.img && mkfs.exfat exfat.img >/dev/null 2>&1"), 0);
  fs::create_directory("mnt");
  const test::PublishedServer::Tree client = {{"a.txt", "alpha"}, {"b.txt", "bravo"}, {"data/c.bin", "charlie"}};
  test::PublishedServer server(client, "v1");
  server.WriteConfig();
  const std::string update = WYN_UPDATE_BIN;
  std::string out;
  const int code = test::RunCommand(
      "unshare -m sh -c 'L=$(losetup -f --show exfat.img) || exit 99; trap \"cd /; umount mnt; losetup -d $L\" EXIT; "
      "mount.exfat-fuse $L mnt >/dev/null 2>&1 && cp Update.cfg mnt/ && cd mnt || exit 98; " +
          update + " --accept-agreement </dev/null >/dev/null 2>&1 || exit 97; sleep 3; " + update +
          " --verify --quick >/dev/null; sleep 3; echo quick:; " + update +
          " --verify --quick; T=$(stat -c %Y b.txt); printf bravO > b.txt; touch -d @$T b.txt; echo changed:; " + update +
          " --verify --quick; echo \"exit $?\"' 2>&1",
      &out);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("quick:\n3 files intact (a quick check: 3 of 3 read, the others unchanged since they were put in "
                     "place; 3 files read because the file system keeps no change times of its own)\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("changed:\nb.txt: changed\n1 of 3 files damaged; run wyn-update to repair them"), std::string::npos)
      << out;
  EXPECT_NE(out.find("exit 1\n"), std::string::npos) << out;
}

TEST(Console, VerifySaysWhatIsMissingOrChanged) {
  test::ScopedWorkDir install;
  std::string out;
  EXPECT_EQ(RunUpdate("--verify", &out), 255) << out;
  EXPECT_NE(out.find("no VerInfo.rec here: nothing to verify"), std::string::npos) << out;

  std::string record = "wd\r\n";
  for (const char* name : {"one.txt", "two.txt", "three.txt"}) {
    WriteFile(name, name);
    char digest[kDigestTextSize];
    GetFileDigest(name, digest);
    record += std::string(name) + "," + digest + ",7\r\n";
  }
  WriteFile("VerInfo.rec", record);
  WriteFile("ver.rec", "v1\r\n");
  EXPECT_EQ(RunUpdate("--verify", &out), 0) << out;
  EXPECT_EQ(out, "3 files intact\n");
  EXPECT_TRUE(test::Exists("ver.rec"));

  WriteFile("two.txt", "changed");
  fs::remove("three.txt");
  EXPECT_EQ(RunUpdate("--verify", &out), 1) << out;
  EXPECT_EQ(out, "two.txt: changed\nthree.txt: missing\n2 of 3 files damaged; run wyn-update to repair them\n");
  EXPECT_NE(ReadFile("VerInfo.rec").find("two.txt,WRONGFORMAT,7"), std::string::npos);
  EXPECT_FALSE(test::Exists("ver.rec")) << "the next update checks the manifests again";
}

TEST(Console, RetiredFilesAreRemovedWhenAsked) {
  test::ScopedWorkDir install;
  test::PublishedServer server(test::PublishedServer::Tree{{"keep.txt", "keep"}, {"old.txt", "old"}, {"mine.txt", "mine"}});
  server.WriteConfig("remove_retired=1\n");
  std::string out;
  ASSERT_EQ(RunUpdate("--accept-agreement", &out), 0) << out;
  WriteFile("mine.txt", "the player changed it");
  server.Republish({{"keep.txt", "keep"}, {"new.txt", "new"}}, "v2");
  EXPECT_EQ(RunUpdate("--accept-agreement", &out), 0) << out;
  EXPECT_FALSE(test::Exists("old.txt"));
  EXPECT_EQ(ReadFile("mine.txt"), "the player changed it");
  EXPECT_NE(out.find("kept mine.txt: the new release no longer lists it, but it changed since it was installed"),
            std::string::npos)
      << out;
  const std::string record = ReadFile("VerInfo.rec");
  EXPECT_EQ(record.find("old.txt"), std::string::npos);
  EXPECT_NE(record.find("new.txt"), std::string::npos);
  EXPECT_EQ(record.find("mine.txt"), std::string::npos) << "the kept file is the player's now";
  EXPECT_EQ(RunUpdate("--verify", &out), 0) << out;
  EXPECT_EQ(RunUpdate("--accept-agreement", &out), 0) << out;
  EXPECT_EQ(out.find("kept mine.txt"), std::string::npos) << "said once, not at every run:\n" << out;

  // Without the key nothing is removed (as before).
  server.WriteConfig();
  WriteFile("extra.txt", "x");
  server.Republish({{"keep.txt", "keep"}}, "v3");
  EXPECT_EQ(RunUpdate("--accept-agreement", &out), 0) << out;
  EXPECT_TRUE(test::Exists("new.txt"));
}

// --json, read by a JSON parser as a program would: what it takes from the output of a run
// ("phase check", "file a.txt installed", "result 0 updated", ...), or why a line is not JSON
// of the schema.
std::string JsonEvents(const std::string& outputFile) {
  std::string events;
  EXPECT_EQ(test::RunCommand("/usr/bin/python3 " + std::string(WYN_SOURCE_DIR) + "/tests/console/json_lines.py < " +
                                 outputFile,
                             &events),
            0)
      << events;
  return events;
}

// Where a test's --json output goes: beside the installation, a file of this test's own.
std::string JsonFile() { return "../run-" + std::to_string(::getpid()) + ".json"; }

// wyn-update --json with args; standard output into outputFile, its events returned.
std::string JsonRun(const std::string& args, const std::string& outputFile = JsonFile()) {
  test::RunCommand("{ " + std::string(WYN_UPDATE_BIN) + " --json " + args + " </dev/null >" + outputFile + " 2>/dev/null; }");
  return JsonEvents(outputFile);
}

bool Has(const std::string& events, const std::string& line) { return events.find(line + "\n") != std::string::npos; }

TEST(Console, JsonTellsAProgramEachRun) {
  test::ScopedWorkDir install;
  // A name with a backslash and a quote: written escaped, or the line is no JSON.
  const test::PublishedServer::Tree client = {
      {"a.txt", "alpha"}, {"data/b.bin", test::RandomBytes(300000, 1)}, {"odd\\name \"q\".txt", "odd"}};
  test::PublishedServer server(client, "v1");
  server.WriteConfig();
  // Declined: no question on a terminal for a program.
  std::string events = JsonRun("");
  EXPECT_EQ(events, "phase check\nphase agreement\nagreement 3 files declined\nresult 6 declined \n") << events;
  // A whole run, then a run that finds the client current.
  events = JsonRun("--accept-agreement");
  for (const char* line : {"phase check", "phase agreement", "agreement 3 files accepted", "phase download",
                           "file a.txt installed", "file data/b.bin installed", "file odd\\name \"q\".txt installed",
                           "progress 3 of 3", "phase done",
                           "result 0 updated "})
    EXPECT_TRUE(Has(events, line)) << line << " in\n" << events;
  EXPECT_LT(events.find("phase check"), events.find("phase download"));
  events = JsonRun("--accept-agreement");
  EXPECT_TRUE(Has(events, "result 0 current ")) << events;
  EXPECT_FALSE(Has(events, "phase download")) << events;
  // --verify --json: each damaged file, then the result.
  WriteFile("a.txt", "alphA");
  events = JsonRun("--verify");
  EXPECT_TRUE(Has(events, "file a.txt changed")) << events;
  EXPECT_TRUE(Has(events, "result 1 damaged ")) << events;
  // A failed run: the cause goes with the result.
  WriteFile("Update.cfg", "server_ip=127.0.0.1:" + std::to_string(test::FreePort()) + "\nrun=game\n");
  events = JsonRun("--accept-agreement");
  EXPECT_TRUE(Has(events, "result 7 no_server cause")) << events;
  std::remove(JsonFile().c_str());
}

// An interrupted run ends its output with the result line too: every line whole JSON.
TEST(Console, JsonEndsAnInterruptedRunWithItsResult) {
  test::PublishedServer::Tree client;
  for (int i = 0; i < 12; ++i) client["data/f" + std::to_string(i) + ".bin"] = test::RandomBytes(24000, i);
  test::ScopedWorkDir install;
  test::PublishedServer server(client, "v1", {"--rate=100"});
  server.WriteConfig();
  const pid_t pid = test::SpawnQuiet(
      {"/bin/sh", "-c", "exec " + std::string(WYN_UPDATE_BIN) + " --json --accept-agreement >" + JsonFile() + " 2>/dev/null"});
  for (const uint32_t start = GetTickCount();
       ReadFile(JsonFile()).find("\"installed\"") == std::string::npos && GetTickCount() - start < 20000;)
    ::usleep(5000);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_EQ(test::WaitForExit(pid), 143);
  const std::string events = JsonEvents(JsonFile());
  EXPECT_TRUE(Has(events, "phase download")) << events;
  EXPECT_TRUE(Has(events, "result 143 interrupted ")) << events;  // the last line: the reader checks it
  std::remove(JsonFile().c_str());
}

// Ctrl-C, SIGTERM or SIGHUP (the terminal closed) in the middle of an update: one line says so,
// the exit code tells which, the lock is free at once and the next run goes on from there.
TEST(Console, AnInterruptedRunSaysSoAndResumes) {
  test::PublishedServer::Tree client;
  for (int i = 0; i < 12; ++i) client["data/f" + std::to_string(i) + ".bin"] = test::RandomBytes(24000, i);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    test::ScopedWorkDir install;
    test::PublishedServer server(client, "v1", {"--rate=100"});
    server.WriteConfig();
    const std::string log = install.path() + "/../run-" + std::to_string(signal) + ".out";
    // The shell becomes wyn-update (exec): the signal goes to this run alone.
    const pid_t pid =
        test::SpawnQuiet({"/bin/sh", "-c", "exec " + std::string(WYN_UPDATE_BIN) + " --accept-agreement >" + log + " 2>&1"});
    // Interrupted once a file is recorded, while others are still coming.
    for (const uint32_t start = GetTickCount();
         ReadFile(".wyn/VerInfo.journal").find(",") == std::string::npos && GetTickCount() - start < 20000;)
      ::usleep(5000);
    ASSERT_EQ(::kill(pid, signal), 0);
    EXPECT_EQ(test::WaitForExit(pid), 128 + signal);
    const std::string out = ReadFile(log);
    EXPECT_EQ(LastLine(out), "wyn-update: interrupted; nothing is lost: the next run goes on where this one stopped") << out;
    EXPECT_FALSE(test::Exists("ver.rec"));
    // What the interrupted run recorded is not fetched again.
    std::vector<std::string> recorded;
    const std::string journal = ReadFile(".wyn/VerInfo.journal");
    for (size_t start = 0, end; (end = journal.find('\n', start)) != std::string::npos; start = end + 1) {
      if (journal.compare(start, 2, "R ") == 0)
        recorded.push_back("run_dest/" + journal.substr(start + 2, journal.find(',', start) - start - 2));
    }
    EXPECT_FALSE(recorded.empty());
    server.peer().ClearLog();
    std::string again;
    EXPECT_EQ(RunUpdate("--accept-agreement", &again), 0) << "the lock is free:\n" << again;
    const test::PublishedServer::Tree tree = test::ReadTree(".");
    for (const auto& [name, content] : tree)
      EXPECT_TRUE(client.count(name) && client.at(name) == content) << name << " is not the client's";
    EXPECT_EQ(tree.size(), client.size());
    for (const std::string& path : server.peer().Retrieved())
      EXPECT_EQ(std::count(recorded.begin(), recorded.end(), path), 0) << path << " was fetched again";
  }
}

// A run that put files in place before it had to stop says how far it got.
TEST(Console, APartlyUpdatedRunSaysHowFar) {
  test::ScopedWorkDir install;
  test::PublishedServer::Tree client;
  for (int i = 0; i < 10; ++i) client["f" + std::to_string(i) + ".bin"] = test::RandomBytes(30000, 40 + i);
  // The fourth file's data never come: after the three before it, the run stops.
  test::PublishedServer server(client, "v1", {"drop:run_dest/f3.bin:0"});
  server.WriteConfig();
  std::string out;
  EXPECT_EQ(RunUpdate("--accept-agreement", &out), 2) << out;
  EXPECT_EQ(LastLine(out).rfind("wyn-update: partly updated: 3 of 10 files; run wyn-update again: ", 0), 0u) << out;
  // However it ends, the run leaves none of its working folders behind.
  EXPECT_FALSE(test::Exists(".wyn/tmp"));
  server.Republish(client, "v2");
  fs::remove(server.root() + "/run_dest/VerComp.dat");
  EXPECT_EQ(RunUpdate("--accept-agreement", &out), 3) << out;
  EXPECT_FALSE(test::Exists(".wyn/tmp"));
}

// A server whose release changes at every ask (published onto again and again) while one of
// its files never arrives whole: the run starts over with the new release three times, not a
// fourth, then ends as a failed download; its last line counts the files of every pass.
TEST(Console, ARunStartsOverThreeTimesAtMost) {
  test::ScopedWorkDir install;
  test::PublishedServer::Tree client = {{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}, {"d.txt", "d"}};
  client["e.bin"] = test::RandomBytes(150000, 9);
  // e.bin comes in 1.5 s (each ask whether the release changed is a second after the last).
  test::PublishedServer server(client, "v1", {"bump:run_dest/ver", "corrupt:run_dest/e.bin", "--rate=100"});
  server.WriteConfig();
  std::string out;
  EXPECT_EQ(RunUpdate("--accept-agreement", &out), 2) << out;
  const std::string log = ReadFile("ulog.txt");
  size_t restarts = 0;
  for (size_t at = log.find("starting over"); at != std::string::npos; at = log.find("starting over", at + 1)) ++restarts;
  EXPECT_EQ(restarts, 3u) << log;
  EXPECT_EQ(LastLine(out).rfind("wyn-update: partly updated: 4 of 5 files; run wyn-update again: ", 0), 0u) << out;
}

// A kill in the moment between putting a file in place and recording it: the next run
// knows the file is there (its intent was recorded first) and does not fetch it again.
TEST(Console, AKillRightAfterAFileIsPutInPlaceLosesNothing) {
  test::ScopedWorkDir install;
  const test::PublishedServer::Tree client = {{"a.txt", "first"}, {"b.bin", test::RandomBytes(3 << 20, 1)}, {"c.txt", "third"}};
  test::PublishedServer server(client, "v1");
  server.WriteConfig();
  const int code = test::RunCommand("WYN_RENAME_TARGET=b.bin WYN_RENAME_ACTION=kill-after LD_PRELOAD=" +
                                    std::string(WYN_RENAME_HOOK) + " " + WYN_UPDATE_BIN + " --accept-agreement </dev/null");
  EXPECT_NE(code, 0) << "the run was killed";
  EXPECT_TRUE(ReadFile("b.bin") == client.at("b.bin")) << "b.bin was put in place before the kill";
  server.peer().ClearLog();
  std::string out;
  EXPECT_EQ(RunUpdate("--accept-agreement", &out), 0) << out;
  for (const std::string& path : server.peer().Retrieved()) EXPECT_NE(path, "run_dest/b.bin") << "fetched again:\n" << out;
  EXPECT_TRUE(test::ReadTree(".") == client);
  EXPECT_EQ(RunUpdate("--verify", &out), 0) << out;
  EXPECT_EQ(out, "3 files intact\n");
}

// The record's final rewrite fails (the disk filled at that moment): the journal stays, so
// the next run and a verification still know what is in place.
TEST(Console, ARecordThatCannotBeRewrittenKeepsItsJournal) {
  test::ScopedWorkDir install;
  const test::PublishedServer::Tree client = {{"a.txt", "first"}, {"b.txt", "second"}};
  test::PublishedServer server(client, "v1");
  server.WriteConfig();
  std::string out;
  EXPECT_EQ(test::RunCommand("WYN_RENAME_TARGET=VerInfo.rec WYN_RENAME_ACTION=fail LD_PRELOAD=" +
                                 std::string(WYN_RENAME_HOOK) + " " + WYN_UPDATE_BIN + " --accept-agreement </dev/null",
                             &out),
            0)
      << out;
  EXPECT_NE(out.find("warning: cannot write VerInfo.rec: No space left on device (its journal in .wyn keeps the record"),
            std::string::npos)
      << out;
  EXPECT_TRUE(test::Exists(".wyn/VerInfo.journal"));
  EXPECT_EQ(RunUpdate("--verify", &out), 0) << out;
  EXPECT_EQ(out, "2 files intact\n");
  server.peer().ClearLog();
  EXPECT_EQ(RunUpdate("--accept-agreement", &out), 0) << out;
  EXPECT_EQ(LastLine(out), "wyn-update: client v1 is up to date");
}

// Damaged files that cannot be marked: said, with the cause, and ver.rec stays (without the
// marks the next update would not know the files).
TEST(Console, VerifyThatCannotMarkSaysSo) {
  test::ScopedWorkDir dir;
  if (!CanUnshare("-m")) GTEST_SKIP() << "no private mount namespace can be made here";
  fs::create_directory("install");
  char digest[kDigestTextSize];
  WriteFile("install/a.txt", "alpha");
  GetFileDigest("install/a.txt", digest);
  WriteFile("install/VerInfo.rec", std::string("wd\r\na.txt,") + digest + ",5\r\n");
  WriteFile("install/ver.rec", "v1\r\n");
  WriteFile("install/a.txt", "damaged");
  std::string out;
  const int code = test::RunCommand("unshare -m sh -c 'mount --bind install install && mount -o remount,ro,bind install && "
                                    "cd install && " + std::string(WYN_UPDATE_BIN) + " --verify'",
                                    &out);
  EXPECT_EQ(code, 9) << out;
  EXPECT_NE(out.find("a.txt: changed\n"), std::string::npos) << out;
  EXPECT_NE(out.find("1 of 1 files damaged, but they could not be marked for the next update\n"), std::string::npos) << out;
  EXPECT_NE(out.find("wyn-update: cannot mark the damaged files: cannot write VerInfo.rec: Read-only file system"),
            std::string::npos)
      << out;
  EXPECT_TRUE(test::Exists("install/ver.rec"));
}

}  // namespace
}  // namespace wyn
