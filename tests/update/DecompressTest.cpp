/*
 * Tests DecompressFile and GzipSource. gzip staging files unpack into a target, plain files are
 * copied and concatenated members join, while a missing, cut or corrupt source, or a write that
 * cannot finish, leaves the old target as it was. GzipSource is held to zlib's gzread as the
 * reference, for the same bytes and the same error words, whether the file is read from memory or
 * from a descriptor.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <zlib.h>

#include "tests/support/Gzip.h"
#include "tests/support/TempDir.h"
#include "update/Decompress.h"
#include "update/GzipSource.h"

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
    // DecompressFile returns 1 when the target was replaced and 0 when it failed, as these tests
    // read it.
    EXPECT_EQ(DecompressFile(kStagingFile, "dir/target"), 1) << c.label;
    EXPECT_TRUE(ReadFile("dir/target") == c.expected) << c.label;
  }
}

TEST(Decompress, FailuresLeaveTheOldTargetWhole) {
  const std::string big = test::RandomBytes(100000, 12345);
  std::string corrupt = Gzip(big);
  // Two adjacent bytes in the middle are flipped, so the deflate stream or its check must fail.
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
      // rfind at position 0 is a prefix test: the cause must start with these words.
      EXPECT_EQ(why.rfind("_TempData is damaged (", 0), 0u) << c.label << ": " << why;
    }
  }
}

// What a reader made of a file: the bytes it gave, and why it stopped when it failed.
struct ReadResult {
  std::string bytes;
  bool failed = false;
  std::string why;
};

// zlib's own reader, the reference.
ReadResult ReadByZlib(const std::string& path) {
  ReadResult result;
  gzFile in = gzopen(path.c_str(), "rb");
  char buffer[32768];
  // gzread gives 0 at the end and a negative count on error; either ends the loop, and gzerror
  // then tells which it was.
  for (int n; (n = gzread(in, buffer, sizeof buffer)) != 0;) {
    if (n < 0) break;
    result.bytes.append(buffer, static_cast<size_t>(n));
  }
  int error = Z_OK;
  const std::string text = gzerror(in, &error);
  result.failed = error != Z_OK;
  // zlib names the file before its words.
  if (result.failed) result.why = text.substr(text.find(": ") + 2);
  gzclose(in);
  return result;
}

ReadResult ReadBySource(const LocalFile& file) {
  ReadResult result;
  GzipSource in(file);
  char buffer[32768];
  // Read returns a byte count, 0 at the end and a negative value on failure, when Failure gives
  // the words.
  for (int64_t n; (n = in.Read(buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      result.failed = true;
      result.why = in.Failure();
      break;
    }
    result.bytes.append(buffer, static_cast<size_t>(n));
  }
  return result;
}

// A staging file is read as zlib reads a file, whether it is held in memory or on disk: plain
// files as they stand, members one after another, what follows the last one passed over, and
// the same words for what is wrong.
TEST(Decompress, AStagingFileIsReadAsZlibReadsAFile) {
  const std::string big = test::RandomBytes(300000, 7);  // more than one read from disk
  const std::string member = Gzip("some text\n");
  std::string corrupt = Gzip(big);
  corrupt[corrupt.size() / 2] ^= 0x55;
  std::string badCheck = Gzip("checked\n");
  // The gzip trailer holds the CRC32 in the four bytes before the last four and the length in the
  // last four, so size-6 falls in the CRC and size-2 in the length.
  badCheck[badCheck.size() - 6] ^= 1;  // the CRC
  std::string badLength = Gzip("checked\n");
  badLength[badLength.size() - 2] ^= 1;
  std::string badMethod = member;
  // Byte 2 of a gzip header is the compression method, 8 for deflate; 7 is one zlib does not know.
  badMethod[2] = 7;
  const struct {
    const char* label;
    std::string data;
  } cases[] = {
      {"empty", ""},
      {"plain", "not compressed\r\n"},
      {"one byte that starts the magic", "\x1f"},
      {"the magic's first byte and another", std::string("\x1f\x8c rest")},
      {"a member", member},
      {"a large member", Gzip(big)},
      {"members in a row", Gzip("first,") + Gzip("") + Gzip("second")},
      {"garbage after a member", member + "trailing bytes"},
      {"one byte after a member", member + "x"},
      {"the magic's first byte after a member", member + "\x1f"},
      {"cut inside the data", Gzip(big).substr(0, 3000)},
      {"cut inside the trailer", member.substr(0, member.size() - 3)},
      {"cut inside a second member's header", member + member.substr(0, 5)},
      {"corrupt data", corrupt},
      {"a wrong check", badCheck},
      {"a wrong length", badLength},
      {"an unknown method", badMethod},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::ScopedWorkDir dir;
    WriteFile("staged", c.data);
    const ReadResult expected = ReadByZlib("staged");
    std::string held = c.data;
    LocalFile inMemory;
    inMemory.memory = &held;
    LocalFile onDisk;
    onDisk.fd = ::open("staged", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(onDisk.fd, 0);
    for (const LocalFile* file : {&inMemory, &onDisk}) {
      const ReadResult got = ReadBySource(*file);
      EXPECT_EQ(got.failed, expected.failed) << got.why;
      EXPECT_EQ(got.why, expected.why);
      // Bytes are compared only for inputs zlib reads whole; on failure the flag and words must
      // match.
      if (!expected.failed) {
        EXPECT_TRUE(got.bytes == expected.bytes) << got.bytes.size() << " bytes";
      }
    }
    ::close(onDisk.fd);
  }
}

TEST(Decompress, ReplacesAReadOnlyTarget) {
  test::ScopedWorkDir dir;
  WriteFile(kStagingFile, Gzip("new"));
  WriteFile("target", "old");
  ::chmod("target", 0444);
  // The target is replaced although it is read-only, and afterwards its owner may write it.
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
    // With SIGXFSZ ignored, a write past the limit fails with an error rather than killing the
    // child, so DecompressFile sees the failure.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{65536, 65536};
    // The 65536-byte limit is far below the 1 MiB the staging file unpacks to.
    setrlimit(RLIMIT_FSIZE, &limit);
    // The exit status is DecompressFile's result, so 0 means it reported the failure.
    _exit(DecompressFile(kStagingFile, "target"));
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(ReadFile("target") == "old content");
}

}  // namespace
}  // namespace wyn
