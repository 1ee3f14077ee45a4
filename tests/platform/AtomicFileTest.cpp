#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/AtomicFile.h"
#include "tests/support/TempDir.h"

namespace wyn {
namespace {

using test::ReadFile;
using test::WriteFile;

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
  ASSERT_TRUE(WriteFileAtomically("game", "v2"));
  struct stat st {};
  ::stat("game", &st);
  EXPECT_EQ(st.st_mode & 0777, 0755u) << "executable bits stay, the owner may write again";
  EXPECT_EQ(ReadFile("game"), "v2");
}

TEST(AtomicFile, CopiesAWholeFileOfManyBlocks) {
  test::ScopedWorkDir dir;
  std::string content;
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
  EXPECT_FALSE(ReadFile("copy").empty());
}

TEST(AtomicFile, FailsWithoutTouchingTheTargetWhenTheDirectoryIsMissing) {
  test::ScopedWorkDir dir;
  EXPECT_FALSE(WriteFileAtomically("missing/dir/file", "x"));
  EXPECT_FALSE(CopyFileAtomically("no-such-source", "copy"));
  EXPECT_FALSE(FileExists("copy"));
}

// Temporary files go to the staging directory only for folders on its file system; a folder
// is looked at once, and looked at again after a rename found it had moved to another one.
TEST(AtomicFile, AFolderOnAnotherFileSystemGetsItsTemporaryFilesBeside) {
  test::ScopedWorkDir dir;
  char elsewhere[] = "/dev/shm/wyn-atomic-XXXXXX";
  struct stat here {}, there {};
  if (::mkdtemp(elsewhere) == nullptr || ::stat(".", &here) != 0 || ::stat(elsewhere, &there) != 0 ||
      here.st_dev == there.st_dev)
    GTEST_SKIP() << "no second file system at /dev/shm";
  std::filesystem::create_directory("staging");
  std::filesystem::create_directory("moving");
  std::filesystem::create_directory_symlink(elsewhere, "mounted");
  SetStagingDirectory(std::filesystem::absolute("staging").string());
  EXPECT_TRUE(WriteFileAtomically("mounted/a", "on tmpfs"));
  EXPECT_TRUE(WriteFileAtomically("moving/a", "here"));
  // The folder goes to the other file system after its first file.
  std::filesystem::remove_all("moving");
  std::filesystem::create_directory_symlink(elsewhere, "moving");
  EXPECT_FALSE(WriteFileAtomically("moving/b", "first attempt"));
  EXPECT_EQ(FilesIn("staging"), 0u) << "the failed attempt's temporary file is removed";
  EXPECT_TRUE(WriteFileAtomically("moving/b", "next attempt"));
  EXPECT_EQ(ReadFile(std::string(elsewhere) + "/a"), "on tmpfs");
  EXPECT_EQ(ReadFile(std::string(elsewhere) + "/b"), "next attempt");
  SetStagingDirectory("");
  std::filesystem::remove_all(elsewhere);
}

}  // namespace
}  // namespace wyn
