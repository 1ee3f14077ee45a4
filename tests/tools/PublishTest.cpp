/*
 * Tests of wyn-publish, driven mostly through RunPublish on the command line and partly through
 * publish::Publish directly, each inside its own ScopedWorkDir. MakeClient builds one fixed
 * four-file client tree that most tests publish into a "server" folder, whose run_dest holds each
 * file gzipped, the gzipped release text in "ver" and the gzipped manifest VerComp.dat. The checks
 * cover what a publish writes and reuses, which names and links it refuses or skips, and the slips
 * it refuses so as not to harm a live server. They also cover the exit codes and messages after an
 * interrupt or a full disk, and how the served manifest compares against a client's local one.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "manifest/CFileManifest.h"
#include "manifest/FileDigest.h"
#include "tests/support/Gzip.h"
#include "tests/support/Spawn.h"
#include "tests/support/TempDir.h"
#include "tests/tools/RunPublish.h"
#include "tools/publish/Publisher.h"
#include "update/Decompress.h"

namespace fs = std::filesystem;

namespace wyn {
namespace {

using test::Gunzip;
using test::ReadFile;
using test::RunPublish;
using test::WriteFile;

// The file's digest as text, written by GetFileDigest into a buffer of kDigestTextSize; a failed
// read marks the test failed.
std::string Md5(const std::string& path) {
  char text[kDigestTextSize];
  EXPECT_TRUE(GetFileDigest(path, text)) << path;
  return text;
}

// Four files whose sizes (100003, 3, 0 and 7 bytes) appear in the manifest checked below;
// readme.txt keeps its CRLF so its size counts both bytes.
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
  // The release text holds a space, so it is quoted for the shell; --seed-manifest also writes the
  // manifest, uncompressed, to seed.rec.
  ASSERT_EQ(RunPublish("client server --release 'v1 2026' --seed-manifest seed.rec", &out), 0) << out;
  EXPECT_NE(out.find("published 4 files"), std::string::npos) << out;

  for (const char* name : {"game.bin", "data/texture/sky.bmp", "data/empty.txt", "readme.txt"})
    EXPECT_EQ(Gunzip(ReadFile(std::string("server/run_dest/") + name)), ReadFile(std::string("client/") + name)) << name;
  // The release text is served with a CRLF after it, gzipped like every other served file.
  EXPECT_EQ(Gunzip(ReadFile("server/run_dest/ver")), "v1 2026\r\n");

  const std::string manifest = Gunzip(ReadFile("server/run_dest/VerComp.dat"));
  // The first line names the folder, then one "name,digest,size" line per file, each ending in
  // CRLF, ordered by name: "data/empty.txt" comes before "data/texture/sky.bmp" and both before
  // "game.bin".
  EXPECT_EQ(manifest, "run_dest\r\n"
                      "data/empty.txt," + Md5("client/data/empty.txt") + ",0\r\n"
                      "data/texture/sky.bmp," + Md5("client/data/texture/sky.bmp") + ",3\r\n"
                      "game.bin," + Md5("client/game.bin") + ",100003\r\n"
                      "readme.txt," + Md5("client/readme.txt") + ",7\r\n");
  // The seed manifest is the served manifest's uncompressed text, byte for byte.
  EXPECT_EQ(ReadFile("seed.rec"), manifest);
}

TEST(Publish, IsIncremental) {
  test::ScopedWorkDir dir;
  MakeClient();
  // The same options are published again below with only the release text changed, so each report
  // counts against the tree the previous call left.
  publish::PublishOptions options{"client", "server", "v1", "", 2, {}};
  publish::PublishReport first = publish::Publish(options);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.compressed, 4u);

  options.release = "v2";
  publish::PublishReport same = publish::Publish(options);
  // Same content under a new release text: every file is reused, none compressed again.
  EXPECT_EQ(same.compressed, 0u);
  EXPECT_EQ(same.reused, 4u);

  WriteFile("client/readme.txt", "changed");
  fs::remove("client/data/texture/sky.bmp");
  options.release = "v3";
  publish::PublishReport changed = publish::Publish(options);
  // readme.txt changed (1 compressed), game.bin and empty.txt untouched (2 reused), sky.bmp
  // deleted (1 removed): 3 files now served of the 4 before.
  EXPECT_EQ(changed.compressed, 1u);
  EXPECT_EQ(changed.reused, 2u);
  EXPECT_EQ(changed.removed, 1u);
  EXPECT_FALSE(fs::exists("server/run_dest/data/texture/sky.bmp"));
  EXPECT_EQ(Gunzip(ReadFile("server/run_dest/readme.txt")), "changed");

  // A compressed file lost on the server is written again even though its digest is known
  // (the content is the release's own: the same release text may carry it).
  fs::remove("server/run_dest/game.bin");
  // Still "v3" and the same content, yet game.bin is missing from the server, so it alone is
  // compressed again.
  EXPECT_EQ(publish::Publish(options).compressed, 1u);
  EXPECT_TRUE(fs::exists("server/run_dest/game.bin"));
  // Emptied folders go with their last file.
  EXPECT_FALSE(fs::exists("server/run_dest/data/texture"));
}

// Each case runs in a fresh work dir with one bad name added to the usual client, so a refusal can
// only come from that name.
TEST(Publish, RefusesNamesTheLauncherCannotStore) {
  const struct {
    const char* label;
    // "over 254 bytes" is 200 + 1 + 60 = 261 bytes of relative path.
    std::string name;
  } cases[] = {
      {"comma", "a,b.txt"},
      {"line break", "two\nlines"},
      {"control character", "tab\tname"},
      {"DEL", "del\x7fname"},
      {"over 254 bytes", std::string(200, 'd') + "/" + std::string(60, 'f')},
      {"launcher's own file", "VerInfo.rec"},
  };
  for (const auto& c : cases) {
    test::ScopedWorkDir dir;
    MakeClient();
    WriteFile("client/" + c.name, "x");
    std::string out;
    EXPECT_NE(RunPublish("client server --release v1", &out), 0) << c.label;
    EXPECT_NE(out.find(c.name), std::string::npos) << c.label << ": " << out;
    // A refused name stops the publish before any manifest is written.
    EXPECT_FALSE(fs::exists("server/run_dest/VerComp.dat")) << c.label;
  }
}

// Links of four kinds: two lead outside the tree, four lead to the tree's own data folder, one
// leads nowhere, and two lead to readme.txt inside the tree.
TEST(Publish, SymbolicLinks) {
  test::ScopedWorkDir dir;
  MakeClient();
  WriteFile("outside/secret.txt", "secret");
  fs::create_symlink(fs::absolute("outside/secret.txt"), "client/leak.txt");
  fs::create_directory_symlink(fs::absolute("outside"), "client/leakdir");
  for (const char* link : {"client/datalink", "client/data/up", "client/more", "client/again"})
    fs::create_directory_symlink(fs::absolute("client/data"), link);
  fs::create_symlink("gone.txt", "client/dangling.txt");
  fs::create_symlink("readme.txt", "client/alias.txt");
  fs::create_symlink("../readme.txt", "client/data/alias2.txt");
  std::string out;
  ASSERT_EQ(RunPublish("client server --release v1", &out), 0) << out;
  // One line for each kind of link skipped, however many: -v names each.
  for (const std::string& said :
       {std::string("2 symbolic links out of the tree skipped (leak.txt, leakdir; -v names each)"),
        std::string("4 symbolic links to folders of the tree skipped (again, data/up, datalink and 1 more; -v names "
                    "each)"),
        std::string("dangling.txt: a symbolic link that leads nowhere; skipped"),
        std::string("2 symbolic links to files of the tree skipped (alias.txt, data/alias2.txt); --follow-links "
                    "publishes them as copies")})
    EXPECT_NE(out.find(said), std::string::npos) << said << "\n" << out;
  // Without -v each kind takes one line however many links it has: four warning lines plus the
  // summary make five.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 5) << "four warnings and the summary:\n" << out;
  // With -v each skipped link gets its own line, naming where an outside link leads.
  ASSERT_EQ(RunPublish("client server --release v1 -v -n", &out), 0) << out;
  for (const std::string& said :
       {"leak.txt: a symbolic link to " + fs::absolute("outside/secret.txt").string() + ", outside the tree; skipped",
        std::string("data/up: a symbolic link to a folder of the tree; skipped")})
    EXPECT_NE(out.find(said), std::string::npos) << said << "\n" << out;
  for (const char* name : {"leak.txt", "leakdir", "datalink", "dangling.txt", "alias.txt", "data/alias2.txt"})
    EXPECT_FALSE(fs::exists(std::string("server/run_dest/") + name)) << name;

  // --follow-links publishes links to files of the tree as copies; links out of the tree stay
  // skipped.
  ASSERT_EQ(RunPublish("client server --release v2 --follow-links", &out), 0) << out;
  EXPECT_EQ(out.find("files of the tree skipped"), std::string::npos) << out;
  for (const char* name : {"alias.txt", "data/alias2.txt"}) {
    EXPECT_EQ(Gunzip(ReadFile(std::string("server/run_dest/") + name)), "hello\r\n") << name;
    // A copy made through a link is served as the same compressed bytes as the file it leads to.
    EXPECT_EQ(ReadFile(std::string("server/run_dest/") + name), ReadFile("server/run_dest/readme.txt"))
        << name << ": compressed once for the file it leads to";
  }
  EXPECT_FALSE(fs::exists("server/run_dest/leak.txt"));
}

TEST(Publish, ALiveServerIsNotWipedByASlip) {
  test::ScopedWorkDir dir;
  MakeClient();
  std::string out;
  ASSERT_EQ(RunPublish("client server --release v1", &out), 0) << out;
  const std::string manifest = ReadFile("server/run_dest/VerComp.dat");
  // Each refused invocation must exit 1 with its message and leave the served manifest and
  // game.bin as they were.
  const struct {
    const char* label;
    std::string args;
    std::string said;
  } refused[] = {
      {"an empty SOURCE", "empty server --release v2", "SOURCE holds no files"},
      {"most files gone", "few server --release v2", "this would remove 3 of the 4 published files (--force"},
      {"DEST inside SOURCE", "client client/server --release v2", "DEST lies inside SOURCE"},
      {"SOURCE inside DEST", "server/run_dest server --release v2", "SOURCE lies inside DEST"},
      {"an empty release", "client server --release ''", "the release text must be one line, not empty"},
      {"DEST that is a run_dest", "client server/run_dest --release v2", "is a run_dest folder itself"},
      {"DEST that holds a manifest", "client copied --release v2", "is a run_dest folder itself"},
  };
  // "empty" has no files, "copied" is a copy of run_dest and so holds a manifest, "few" has one of
  // the four files, so publishing it would remove the other three.
  fs::create_directory("empty");
  fs::copy("server/run_dest", "copied", fs::copy_options::recursive);
  WriteFile("few/readme.txt", "hello\r\n");
  for (const auto& c : refused) {
    EXPECT_EQ(RunPublish(c.args, &out), 1) << c.label << "\n" << out;
    EXPECT_NE(out.find(c.said), std::string::npos) << c.label << "\n" << out;
    EXPECT_EQ(ReadFile("server/run_dest/VerComp.dat"), manifest) << c.label;
    EXPECT_TRUE(fs::exists("server/run_dest/game.bin")) << c.label;
  }

  // A dry run says what would change and changes nothing.
  WriteFile("client/readme.txt", "changed");
  WriteFile("client/new.txt", "new");
  fs::remove("client/data/empty.txt");
  ASSERT_EQ(RunPublish("client server --release v2 --dry-run", &out), 0) << out;
  // Dry-run output lists each removal, addition and change, then the totals: new.txt and
  // readme.txt to compress, game.bin and sky.bmp unchanged, empty.txt to remove.
  EXPECT_EQ(out, "remove data/empty.txt\nadd new.txt\nchange readme.txt\n"
                 "would publish 4 files as release \"v2\": 2 to compress, 2 unchanged, 1 to remove\n");
  EXPECT_EQ(ReadFile("server/run_dest/VerComp.dat"), manifest);
  // A dry run does not even create the staging folder.
  EXPECT_FALSE(fs::exists("server/.wyn-publish"));

  // --force lets the publish go ahead even though it removes most files.
  EXPECT_EQ(RunPublish("few server --release v3 --force", &out), 0) << out;
  EXPECT_FALSE(fs::exists("server/run_dest/game.bin"));
}

// Clients compare only the release text: new content under the text already served would
// never reach the players who have it.
TEST(Publish, AReleaseTextCarriesOneContent) {
  test::ScopedWorkDir dir;
  MakeClient();
  std::string out;
  ASSERT_EQ(RunPublish("client server --release 1.0.1", &out), 0) << out;
  // Publishing the same content again under the same text is accepted.
  EXPECT_EQ(RunPublish("client server --release 1.0.1", &out), 0) << "the same content again:\n" << out;
  const std::string manifest = ReadFile("server/run_dest/VerComp.dat");
  // A file changed, removed or added under the text players already have: refused alike.
  const struct {
    const char* label;
    // Plain function pointers suffice because the lambdas capture nothing; undo restores the tree
    // so each twist is checked against the first content alone.
    void (*twist)();
    void (*undo)();
  } twists[] = {
      {"a file changed", [] { WriteFile("client/readme.txt", "fixed"); }, [] { WriteFile("client/readme.txt", "hello\r\n"); }},
      {"a file removed", [] { fs::remove("client/data/texture/sky.bmp"); }, [] { WriteFile("client/data/texture/sky.bmp", "sky"); }},
      {"a file added", [] { WriteFile("client/new.txt", "new"); }, [] { fs::remove("client/new.txt"); }},
  };
  for (const auto& t : twists) {
    SCOPED_TRACE(t.label);
    t.twist();
    EXPECT_EQ(RunPublish("client server --release 1.0.1", &out), 1) << out;
    EXPECT_NE(out.find("wyn-publish: error: release \"1.0.1\" is already published with other content; players who "
                       "have it would never fetch the change: give this release a new text (--force to do it anyway)"),
              std::string::npos)
        << out;
    EXPECT_EQ(ReadFile("server/run_dest/VerComp.dat"), manifest);
    t.undo();
  }
  WriteFile("client/readme.txt", "fixed");
  // --force accepts new content under a text already served.
  EXPECT_EQ(RunPublish("client server --release 1.0.1 --force", &out), 0) << out;
  EXPECT_EQ(Gunzip(ReadFile("server/run_dest/readme.txt")), "fixed");
  WriteFile("client/readme.txt", "fixed again");
  // A new release text needs no --force.
  EXPECT_EQ(RunPublish("client server --release 1.0.2", &out), 0) << out;
}

// Ctrl-C while files are compressed: nothing is published, nothing staged stays.
TEST(Publish, AnInterruptLeavesThePreviousReleaseAndNoLitter) {
  test::ScopedWorkDir dir;
  MakeClient();
  std::string out;
  ASSERT_EQ(RunPublish("client server --release v1", &out), 0) << out;
  const std::string manifest = ReadFile("server/run_dest/VerComp.dat");
  // Four 24 MiB random files make the compression last long enough to be caught midway.
  for (int i = 0; i < 4; ++i) WriteFile("client/data/pack" + std::to_string(i) + ".pak", test::RandomBytes(24 << 20, i));
  for (const int signal : {SIGINT, SIGTERM}) {
    const pid_t pid = test::SpawnQuiet({WYN_PUBLISH_BIN, "client", "server", "--release", "v2"});
    // Polls every 2 ms, at most 3000 times (about 6 s), for the staging folder that compression
    // writes into.
    for (int waited = 0; !fs::exists("server/.wyn-publish/data") && waited < 3000; ++waited) ::usleep(2000);
    ASSERT_TRUE(fs::exists("server/.wyn-publish/data")) << "the publish did not get to compressing";
    ::kill(pid, signal);
    // The exit status is 128 plus the signal: 130 for SIGINT, 143 for SIGTERM.
    EXPECT_EQ(test::WaitForExit(pid), 128 + signal);
    // The staging folder is removed on the way out, and the new files never reach run_dest.
    EXPECT_FALSE(fs::exists("server/.wyn-publish"));
    EXPECT_EQ(ReadFile("server/run_dest/VerComp.dat"), manifest);
    EXPECT_FALSE(fs::exists("server/run_dest/data/pack0.pak"));
  }
  // What it says, on its standard error.
  const int code = test::RunCommand("(" + std::string(WYN_PUBLISH_BIN) + " client server --release v2 & p=$!; "
                                    "while [ ! -d server/.wyn-publish/data ]; do sleep 0.01; done; kill -INT $p; wait $p)",
                                    &out);
  // The shell runs the publish in the background, waits for its staging folder, sends SIGINT and
  // returns the publish's status through wait.
  EXPECT_EQ(code, 130) << out;
  EXPECT_NE(out.find("wyn-publish: interrupted: nothing was published (the release served before is whole)"),
            std::string::npos)
      << out;
}

// A private mount namespace gets a 1 MiB tmpfs: the first client fits, the 3 MiB of random bytes
// in "big" cannot; --force is needed because big would remove 3 of the 4 files served.
TEST(Publish, TheFirstWriteErrorStopsItAndThePreviousReleaseStaysWhole) {
  test::ScopedWorkDir dir;
  if (test::RunCommand("unshare -m true") != 0) GTEST_SKIP() << "no private mount namespace can be made here";
  MakeClient();
  WriteFile("big/huge.bin", test::RandomBytes(3 << 20, 3));
  WriteFile("big/readme.txt", "hello\r\n");
  fs::create_directory("small");
  std::string out;
  // The shell's status is that of its last command; "exit $?" records the second publish's own
  // status, cmp and ls prove the earlier manifest and files are still there, and LISTING marks
  // where the folder listing starts.
  const int code = test::RunCommand(
      "unshare -m sh -c 'mount -t tmpfs -o size=1m tmpfs small && " + std::string(WYN_PUBLISH_BIN) +
          " client small --release v1 && cp small/run_dest/VerComp.dat before.dat && " + WYN_PUBLISH_BIN +
          " big small --release v2 --force; echo exit $?; cmp small/run_dest/VerComp.dat before.dat && "
          "ls small/run_dest/game.bin small/run_dest/data/texture/sky.bmp && echo LISTING && ls -a small'",
      &out);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("exit 1"), std::string::npos) << out;
  EXPECT_NE(out.find("wyn-publish: error: cannot write "), std::string::npos) << out;
  EXPECT_NE(out.find(": No space left on device (nothing was changed on the server)"), std::string::npos) << out;
  size_t errors = 0;
  // Counts every "error:" in the output so that a failure repeated per file would show.
  for (size_t at = out.find("error:"); at != std::string::npos; at = out.find("error:", at + 1)) ++errors;
  EXPECT_EQ(errors, 1u) << "one error, not one per file:\n" << out;
  const size_t listing = out.find("LISTING");
  ASSERT_NE(listing, std::string::npos) << "the previous release is whole:\n" << out;
  // Only the text after LISTING is searched, since the error lines before it may name the staging
  // path.
  EXPECT_EQ(out.find(".wyn-publish", listing), std::string::npos) << "the staging folder is gone:\n" << out;
}

// A publish that fails on a full disk while it keeps this release's contents for the next
// release's patches leaves none of them behind: the history is as it was.
TEST(Publish, AFullDiskLeavesNoHistoryBehind) {
  // A 6 MiB tmpfs holds both compressed files and one kept content but not the second, so the
  // failure comes while the history is written.
  test::ScopedWorkDir dir;
  if (test::RunCommand("unshare -m true") != 0) GTEST_SKIP() << "no private mount namespace can be made here";
  // Room for the compressed files and the first content, not for the second.
  WriteFile("client/a.bin", test::RandomBytes(1 << 20, 1));
  WriteFile("client/b.bin", test::RandomBytes(3 << 20, 2));
  fs::create_directory("small");
  std::string out;
  const int code = test::RunCommand("unshare -m sh -c 'mount -t tmpfs -o size=6m tmpfs small && " +
                                        std::string(WYN_PUBLISH_BIN) + " client small --release v1; echo exit $?; "
                                        "echo CONTENTS; find small/.wyn-history -type f; echo END'",
                                    &out);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("exit 1"), std::string::npos) << out;
  EXPECT_NE(out.find("No space left on device"), std::string::npos) << out;
  // find prints nothing between the markers when no file is left under .wyn-history.
  EXPECT_NE(out.find("CONTENTS\nEND\n"), std::string::npos) << "nothing kept of a release not published:\n" << out;
}

TEST(Publish, CommandLineConventions) {
  test::ScopedWorkDir dir;
  MakeClient();
  std::string out;
  EXPECT_EQ(RunPublish("--version", &out), 0);
  // --version prints the program name and WYN_VERSION, nothing else.
  EXPECT_EQ(out, std::string("wyn-publish ") + WYN_VERSION + "\n");
  // A usage error: what was wrong (an unknown option named first, with the nearest one),
  // then one line that points at --help; exit 64.
  const std::string help = "Try 'wyn-publish --help' for more information.\n";
  const struct {
    const char* args;
    std::string said;
  } usage[] = {
      {"--relase 1.0.2 client server", "wyn-publish: unknown option --relase (did you mean --release?)\n" + help},
      {"client server --bogus --release v", "wyn-publish: unknown option --bogus\n" + help},
      {"--bogus", "wyn-publish: unknown option --bogus\n" + help},
      {"client server", "wyn-publish: missing --release TEXT\n" + help},
      // Never an unsigned release published silently when an expiry was asked for.
      {"client server --release v --expires 30",
       "wyn-publish: --expires, --password-file, --counter, --channel and --key-list go with --sign\n" + help},
  };
  for (const auto& c : usage) {
    // Every usage error exits 64 and prints exactly the message and the help pointer, nothing
    // more.
    EXPECT_EQ(RunPublish(c.args, &out), 64) << c.args;
    EXPECT_EQ(out, c.said) << c.args;
  }
  EXPECT_FALSE(fs::exists("server")) << "nothing was published";
  // One positional argument is also a usage error, while a source that cannot be read is an
  // ordinary failure with status 1.
  EXPECT_EQ(RunPublish("only-one-arg --release v", &out), 64) << out;
  EXPECT_EQ(RunPublish("missing-dir server --release v", &out), 1) << out;
  EXPECT_NE(out.find("missing-dir: not a readable directory"), std::string::npos) << out;
  // The help reads as plain text: no constraint labels of the parser.
  EXPECT_EQ(RunPublish("--help", &out), 0);
  EXPECT_NE(out.find("  --release TEXT  "), std::string::npos) << out;
  EXPECT_EQ(out.find("REQUIRED"), std::string::npos) << out;
  EXPECT_NE(out.find("64 a usage error"), std::string::npos) << out;
  // SOURCE and DEST are needed (but for a key list): the usage says so.
  EXPECT_EQ(out.find("[SOURCE]"), std::string::npos) << out;
  EXPECT_NE(out.find("Usage: wyn-publish [OPTIONS] SOURCE DEST\n"), std::string::npos) << out;
  EXPECT_NE(out.find("wyn-publish --make-key-list FILE"), std::string::npos) << out;
}

// The published manifest, set against a local manifest, lists what a client must fetch.
TEST(Publish, PublishedManifestComparesAgainstALocalOne) {
  test::ScopedWorkDir dir;
  MakeClient();
  ASSERT_EQ(RunPublish("client server --release v1 --seed-manifest seed.rec"), 0);
  const std::string oldSky = Md5("client/data/texture/sky.bmp");

  WriteFile("client/game.bin", "patched");                // changed
  WriteFile("client/new/added.dat", "new file");          // missing locally
  WriteFile("client/Readme.txt", "same name, other case");  // case-different name
  ASSERT_EQ(RunPublish("client server --release v2"), 0);
  // DecompressFile returns 1 once the served manifest is unpacked to kServerManifest.
  ASSERT_EQ(DecompressFile("server/run_dest/VerComp.dat", kServerManifest), 1);

  // The local manifest from the first publish, with a damaged file marked and a line doubled.
  std::string local = ReadFile("seed.rec");
  const size_t sky = local.find(oldSky);
  // The 32 characters of sky.bmp's digest text are overwritten with the kWrongFormat mark.
  local.replace(sky, 32, kWrongFormat);
  // The appended line repeats readme.txt with its current digest; it must not put readme.txt in
  // the fetch list.
  local += "readme.txt," + Md5("client/readme.txt") + ",7\r\n";
  WriteFile(kLocalManifest, local);

  CFileManifest manifest;
  manifest.Load(kLocalManifest);
  CFileManifest::EntryList fetch;
  int64_t total = 0;
  ASSERT_EQ(manifest.Compare(kServerManifest, fetch, total), 1);
  std::vector<std::string> names;
  for (const FileInfo& e : fetch) names.push_back(e.name);
  // Readme.txt is fetched apart from readme.txt, so names are matched with their case; it sorts
  // first because 'R' precedes the lowercase letters.
  EXPECT_EQ(names, (std::vector<std::string>{"Readme.txt", "data/texture/sky.bmp", "game.bin", "new/added.dat"}));
  // Sizes of the fetched files: 21 for "same name, other case", 3 for the damaged sky.bmp, 7 for
  // "patched" and 8 for "new file".
  EXPECT_EQ(total, 21 + 3 + 7 + 8);
  // The third entry, game.bin, carries the digest of its new content.
  EXPECT_STREQ(fetch[2].digest, Md5("client/game.bin").c_str());
}

}  // namespace
}  // namespace wyn
