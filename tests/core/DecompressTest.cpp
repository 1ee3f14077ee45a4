/*
 * Tests DecompressFile, which unpacks the staged file kStagingFile into a target and returns 1 on
 * success and 0 on failure. Successful cases cover gzip data, an empty member, concatenated
 * members and a plain file that is copied as it is. The failures are a missing, truncated or
 * corrupt source and a write that stops part way. Each failure must leave the old target content
 * whole, and its cause is collected through UnpackRules::failure.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/Gzip.h"
#include "tests/support/TempDir.h"
#include "update/Decompress.h"

namespace wyn {
namespace {

using test::Gzip;
using test::ReadFile;
using test::WriteFile;

TEST(Decompress, Succeeds) {
  const std::string big = test::RandomBytes(200000, 12345);
  const struct {
    const char* label;
    std::string source;
    std::string expected;
  } cases[] = {
      {"gzip", Gzip(big), big},
      {"empty member", Gzip(""), ""},
      {"plain file is copied", "not compressed\r\n", "not compressed\r\n"},
      {"concatenated members", Gzip("first,") + Gzip("second"), "first,second"},
  };
  for (const auto& c : cases) {
    test::ScopedWorkDir dir;
    WriteFile(kStagingFile, c.source);
    WriteFile("dir/target", "old content");
    EXPECT_EQ(DecompressFile(kStagingFile, "dir/target"), 1) << c.label;
    // Comparing with == under EXPECT_TRUE keeps 200000 random bytes out of the failure message.
    EXPECT_TRUE(ReadFile("dir/target") == c.expected) << c.label;
  }
}

TEST(Decompress, FailuresLeaveTheOldTargetWhole) {
  const std::string big = test::RandomBytes(100000, 12345);
  std::string corrupt = Gzip(big);
  // Flipping bits in two adjacent bytes at the middle damages the compressed data itself, not the
  // header or the trailer.
  corrupt[corrupt.size() / 2] ^= 0x55;
  corrupt[corrupt.size() / 2 + 1] ^= 0x55;
  const struct {
    const char* label;
    bool haveSource;
    std::string source;
  } cases[] = {
      {"missing source", false, ""},
      {"truncated gzip", true, Gzip(big).substr(0, 3000)},
      {"gzip cut inside its trailer", true, Gzip(big).substr(0, Gzip(big).size() - 3)},
      {"corrupt data", true, corrupt},
  };
  for (const auto& c : cases) {
    test::ScopedWorkDir dir;
    if (c.haveSource) WriteFile(kStagingFile, c.source);
    WriteFile("target", "old content");
    std::string why;
    UnpackRules rules;
    rules.failure = &why;
    EXPECT_EQ(DecompressFile(kStagingFile, "target", rules), 0) << c.label;
    EXPECT_TRUE(ReadFile("target") == "old content") << c.label;
    // The cause names the file, never the descriptor it was read through.
    EXPECT_EQ(why.find("<fd:"), std::string::npos) << c.label << ": " << why;
    if (c.haveSource) {
      // rfind from position 0 checks that the cause begins with this prefix.
      EXPECT_EQ(why.rfind("_TempData is damaged (", 0), 0u) << c.label << ": " << why;
    }
  }
}

TEST(Decompress, ReplacesAReadOnlyTarget) {
  test::ScopedWorkDir dir;
  WriteFile(kStagingFile, Gzip("new"));
  WriteFile("target", "old");
  ::chmod("target", 0444);
  ASSERT_EQ(DecompressFile(kStagingFile, "target"), 1);
  EXPECT_EQ(ReadFile("target"), "new");
  struct stat st {};
  ::stat("target", &st);
  EXPECT_TRUE(st.st_mode & S_IWUSR);
}

TEST(Decompress, WriteFailingPartWayIsAFailure) {
  test::ScopedWorkDir dir;
  WriteFile(kStagingFile, Gzip(test::RandomBytes(1 << 20, 12345)));
  WriteFile("target", "old content");
  // A child process whose files may not grow beyond 64 KiB stands for a full disk.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // With SIGXFSZ ignored, a write past the limit returns an error instead of killing the child,
    // so DecompressFile itself must notice the short write.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{65536, 65536};
    setrlimit(RLIMIT_FSIZE, &limit);
    // The exit status carries DecompressFile's result to the parent; _exit leaves the forked copy
    // without running the test framework's exit handlers.
    _exit(DecompressFile(kStagingFile, "target"));
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  // Status 0 is DecompressFile's failure result.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(ReadFile("target") == "old content");
}

}  // namespace
}  // namespace wyn
