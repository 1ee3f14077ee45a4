/*
 * Checks WriteLog. A first message replaces a log left by an earlier run, and each message reaches
 * the file at once. A trailing "\n" is written as CRLF, messages are dropped while the file cannot
 * be created, and overlong text is cut.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "manifest/UpdateLog.h"
#include "tests/support/TempDir.h"

namespace wyn {
namespace {

using test::ReadFile;

TEST(UpdateLog, FirstMessageStartsTheFileAndLinesEndInCrLf) {
  test::ScopedWorkDir dir;
  test::WriteFile(kLogFile, "from the previous run\r\n");
  WriteLog("File Info Load = %d\n", 3);
  EXPECT_EQ(ReadFile(kLogFile), "File Info Load = 3\r\n") << "flushed at once";
  WriteLog("Open Compare File Error <%s>\n", "VerComp.dat");
  EXPECT_EQ(ReadFile(kLogFile), "File Info Load = 3\r\nOpen Compare File Error <VerComp.dat>\r\n");
}

TEST(UpdateLog, UncreatableFileDropsMessagesUntilItCanBeCreated) {
  test::ScopedWorkDir dir;
  // A folder at the log path keeps the file from being created, so "lost" is dropped. After the
  // folder is removed, the next message creates the file.
  std::filesystem::create_directory(kLogFile);  // blocks the file
  WriteLog("lost\n");
  std::filesystem::remove(kLogFile);
  WriteLog("kept\n");
  EXPECT_EQ(ReadFile(kLogFile), "kept\r\n");
}

TEST(UpdateLog, LongMessageIsCut) {
  test::ScopedWorkDir dir;
  const std::string name(5000, 'n');
  WriteLog("%s is in wrong format!\n", name.c_str());
  // The cut text is exactly 2047 characters with no suffix and no CRLF, so the cut happens before
  // the line end is added.
  EXPECT_EQ(ReadFile(kLogFile), std::string(2047, 'n'));
}

}  // namespace
}  // namespace wyn
