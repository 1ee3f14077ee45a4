// The launcher's own files under .wyn/ are read as files of its own only: whatever else stands
// in their place is named and taken as missing, and the run ends as ever.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>

#include "manifest/PlacedFiles.h"
#include "platform/StateFile.h"
#include "tests/support/TempDir.h"
#include "tests/update/PublishedServer.h"

namespace fs = std::filesystem;

namespace wyn {
namespace {

using test::PublishedServer;

// The launcher's own output, within a time no hang can pass unseen.
int RunUpdate(const std::string& arguments, std::string* out) {
  return test::RunCommand("timeout 60 " + std::string(WYN_UPDATE_BIN) + " " + arguments + " </dev/null 2>&1", out);
}

std::string LastLine(const std::string& out) {
  const size_t end = out.find_last_not_of('\n');
  if (end == std::string::npos) return {};
  const size_t start = out.rfind('\n', end);
  return out.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

// Puts something that is not a file of the launcher's own at path.
void Plant(const std::string& path, const std::string& kind) {
  fs::remove_all(path);
  fs::create_directories(fs::path(path).parent_path());
  if (kind == "a folder") {
    fs::create_directories(path + "/inside");
  } else if (kind == "a FIFO") {
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  } else {
    fs::create_symlink("/dev/zero", path);
  }
}

TEST(StateFiles, AnythingButAFileOfOursIsNamedAndTakenAsMissing) {
  const PublishedServer::Tree first = {{"a.txt", "first"}, {"data/b.bin", test::RandomBytes(300000, 1)}};
  PublishedServer::Tree second = first;
  second["a.txt"] = "second";
  for (const char* file : {".wyn/placed", ".wyn/VerInfo.journal", ".wyn/rate-cap", ".wyn/sharing", ".wyn/VerComp.dat"}) {
    for (const char* kind : {"a folder", "a FIFO", "a link to /dev/zero"}) {
      SCOPED_TRACE(std::string(file) + " is " + kind);
      test::ScopedWorkDir install;
      PublishedServer server(first, "v1");
      server.WriteConfig();
      std::string out;
      ASSERT_EQ(RunUpdate("--accept-agreement", &out), 0) << out;
      server.Republish(second, "v2");
      Plant(file, kind);
      EXPECT_EQ(RunUpdate("--accept-agreement", &out), 0) << out;
      EXPECT_EQ(LastLine(out), "wyn-update: updated to v2: 1 file, 6 bytes") << out;
      EXPECT_NE(out.find(std::string("wyn-update: warning: ignored ") + file + ": "), std::string::npos) << out;
      EXPECT_TRUE(test::ReadTree(".") == second);
      if (std::string(file) == ".wyn/placed") {
        Plant(file, kind);
        EXPECT_EQ(RunUpdate("--verify --quick", &out), 0) << out;
        EXPECT_EQ(LastLine(out).rfind("2 files intact (a quick check: 2 of 2 read", 0), 0u) << out;
        EXPECT_NE(out.find("wyn-update: warning: ignored .wyn/placed: "), std::string::npos) << out;
      }
    }
  }
}

// Read to a bound: a file of ours larger than it can be is taken as missing, one at the bound is read.
TEST(StateFiles, AStateFileIsReadToItsBound) {
  test::ScopedWorkDir dir;
  std::string text;
  test::WriteFile("state", std::string(100, 'x'));
  EXPECT_TRUE(ReadStateFile("state", 100, text));
  EXPECT_EQ(text.size(), 100u);
  EXPECT_FALSE(ReadStateFile("state", 99, text));
  EXPECT_TRUE(text.empty());
  EXPECT_FALSE(ReadStateFile("missing", 100, text));
}

// The notes of quick verification: a name that starts with a blank, and times at the end of
// 64 bits, read back as they were written.
TEST(StateFiles, PlacedNotesKeepEveryName) {
  test::ScopedWorkDir dir;
  const std::string name = " leading blank.txt";
  fs::create_directory(".wyn");
  test::WriteFile(name, "content");
  ::usleep(200000);  // the file is then older than the notes by more than a tick
  PlacedFiles notes;
  notes.Note(name);
  ASSERT_TRUE(notes.Save([](const std::string&) { return true; }));
  PlacedFiles again;
  again.Load();
  EXPECT_TRUE(again.Unchanged(name)) << test::ReadFile(kPlacedFiles);
  test::WriteFile(kPlacedFiles, test::ReadFile(kPlacedFiles) + "1 9223372036854775807 9223372036854775807 1 far.txt\n");
  test::WriteFile("far.txt", "x");
  again.Load();
  EXPECT_FALSE(again.Unchanged("far.txt"));
}

// A quick check trusts a file's notes only when its times can tell: the notes of a file whose
// times differ from each other read back as they were noted (then the file is trusted); a file
// changed within a tick of the notes being written is read, on both sides of that tick.
TEST(StateFiles, QuickNotesTrustOnlyWhatTheirTimesCanTell) {
  test::ScopedWorkDir dir;
  fs::create_directory(".wyn");
  test::WriteFile("x.bin", "content");
  struct stat st {};
  ASSERT_EQ(::stat("x.bin", &st), 0);
  // Modified an hour before it was changed: its two times differ.
  timespec times[2] = {st.st_atim, st.st_mtim};
  times[1].tv_sec -= 3600;
  ASSERT_EQ(::utimensat(AT_FDCWD, "x.bin", times, 0), 0);
  ASSERT_EQ(::stat("x.bin", &st), 0);
  ::usleep(200000);
  PlacedFiles notes;
  notes.Note("x.bin");
  ASSERT_TRUE(notes.Save([](const std::string&) { return true; }));
  PlacedFiles again;
  again.Load();
  EXPECT_TRUE(again.Unchanged("x.bin")) << "noted with its own times";

  const int64_t mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  const int64_t ctime = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  const std::string line = std::to_string(st.st_size) + " " + std::to_string(mtime) + " " + std::to_string(ctime) + " " +
                           std::to_string(st.st_ino) + " x.bin\n";
  // The tick of a file system that keeps nanoseconds is 50 ms.
  for (const auto& [after, trusted] : {std::pair<int64_t, bool>{10000000, false}, {49000000, false}, {51000000, true},
                                       {1000000000, true}}) {
    SCOPED_TRACE(after);
    test::WriteFile(kPlacedFiles, "wyn-placed 1 " + std::to_string(ctime + after) + "\n" + line);
    again.Load();
    EXPECT_EQ(again.Unchanged("x.bin"), trusted);
  }
}

}  // namespace
}  // namespace wyn
