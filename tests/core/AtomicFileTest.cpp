/*
 * Tests the atomic write helpers: an AtomicFile writes its new content elsewhere and only replaces
 * its target on Commit, while WriteFileAtomically and CopyFileAtomically do the same for whole
 * contents. Each test runs in a ScopedWorkDir, so relative names and the file count of "." see
 * only what the test made.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/AtomicFile.h"
#include "tests/support/TempDir.h"

namespace wyn {
namespace {

using test::ReadFile;
using test::WriteFile;

// Counts every entry of dir, files and subdirectories alike; a count of 1 shows that no temporary
// file is left beside the target.
size_t FilesIn(const std::string& dir) {
  size_t n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

TEST(AtomicFile, ReplacesTheTargetOnlyOnCommit) {
  test::ScopedWorkDir dir;
  WriteFile("target", "old");
  {
    AtomicFile file("target");
    ASSERT_TRUE(file.IsOpen());
    file.Write("new but never committed");
  }  // as if the process had died before the rename
  EXPECT_EQ(ReadFile("target"), "old");
  EXPECT_EQ(FilesIn("."), 1u) << "the temporary file is removed";

  AtomicFile file("target");
  file.Write("new");
  EXPECT_EQ(ReadFile("target"), "old") << "nothing is visible before the commit";
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(ReadFile("target"), "new");
  EXPECT_EQ(FilesIn("."), 1u);
}

TEST(AtomicFile, KeepsPermissionsAndClearsReadOnly) {
  test::ScopedWorkDir dir;
  WriteFile("game", "v1");
  ::chmod("game", 0555);
  // 0555 makes the target read-only for everyone; the replacement must keep the execute bits and
  // give the owner write again, which gives 0755.
  ASSERT_TRUE(WriteFileAtomically("game", "v2"));
  struct stat st {};
  ::stat("game", &st);
  EXPECT_EQ(st.st_mode & 0777, 0755u) << "executable bits stay, the owner may write again";
  EXPECT_EQ(ReadFile("game"), "v2");
}

TEST(AtomicFile, CopiesAWholeFileOfManyBlocks) {
  test::ScopedWorkDir dir;
  std::string content;
  // Builds just over 3 MiB of comma-separated numbers, so the copy has to loop over many reads.
  for (int i = 0; content.size() < 3 * 1024 * 1024 + 17; ++i) content += std::to_string(i * 7919) + ",";
  WriteFile("source", content);
  WriteFile("copy", "old");
  ASSERT_TRUE(CopyFileAtomically("source", "copy"));
  EXPECT_EQ(ReadFile("copy"), content);
  WriteFile("empty", "");
  ASSERT_TRUE(CopyFileAtomically("empty", "copy"));
  EXPECT_EQ(ReadFile("copy"), "");
  // A file whose size the file system does not know ahead, and one on another file system.
  ASSERT_TRUE(CopyFileAtomically("/proc/self/cmdline", "copy"));
  // Non-empty output shows that the copy read until end of file instead of stopping at the size
  // the file reports.
  EXPECT_FALSE(ReadFile("copy").empty());
}

TEST(AtomicFile, FailsWithoutTouchingTheTargetWhenTheDirectoryIsMissing) {
  test::ScopedWorkDir dir;
  EXPECT_FALSE(WriteFileAtomically("missing/dir/file", "x"));
  EXPECT_FALSE(CopyFileAtomically("no-such-source", "copy"));
  // The failed copy must not leave even an empty target behind.
  EXPECT_FALSE(FileExists("copy"));
}

}  // namespace
}  // namespace wyn
