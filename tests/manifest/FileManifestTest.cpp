/*
 * Tests CFileManifest, which reads a version record (a working-directory line, then
 * name,digest,size lines) into ordered entries with an index by name, and tests CreateDirectories.
 * Load returns 0 only for a missing file, which leaves the instance as it was, and it logs how
 * many lines it read to kLogFile. Outside a journal, UpdateEntry rewrites kLocalManifest at once.
 * Between BeginJournal and EndJournal, changes are appended to kRecordJournal instead. EndJournal
 * or the next LoadLocalRecord then folds that journal into kLocalManifest and deletes it.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "manifest/CFileManifest.h"
#include "manifest/CreateDirectories.h"
#include "manifest/UpdateLog.h"
#include "tests/support/TempDir.h"

namespace wyn {
namespace {

using test::ReadFile;
using test::WriteFile;

// A 32-character digest, the longest a digest field may be: 33 characters make the line be
// skipped.
const std::string kDigest = "0123456789abcdef0123456789abcdef";

// One expected entry, which ExpectEntries compares field by field with the manifest entry at the
// same position.
struct Expected {
  std::string name, digest;
  int64_t size;
};

// The count is asserted first so the loop never reads past the shorter list; each entry must also
// be marked valid.
void ExpectEntries(const CFileManifest& m, const std::vector<Expected>& expected, const std::string& label) {
  ASSERT_EQ(m.Entries().size(), expected.size()) << label;
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(m.Entries()[i].name, expected[i].name) << label << " #" << i;
    EXPECT_EQ(m.Entries()[i].digest, expected[i].digest) << label << " #" << i;
    EXPECT_EQ(m.Entries()[i].size, expected[i].size) << label << " #" << i;
    EXPECT_TRUE(m.Entries()[i].valid);
  }
}

// In the no-comma case, each line is name, digest and size at once, so "123abc" fails as a size
// and only "123" stays, with size 123. With one comma, "a,17" gives name "a" and "17" as both
// digest and size. A size must be plain decimal digits that fit int64: "12kb", "x", " -3", "-3",
// an empty size and 9223372036854775808 each drop their line.
TEST(FileManifest, ReadingRules) {
  const std::string longName(300, 'n');
  const struct {
    const char* label;
    std::string content;
    std::string workDir;
    std::vector<Expected> entries;
  } cases[] = {
      {"only the working-directory line", "D:\\game\r\n", "D:\\game", {}},
      {"empty file", "", "", {}},
      {"a full line", "wd\r\na/b.txt," + kDigest + ",17\r\n", "wd", {{"a/b.txt", kDigest, 17}}},
      // A size that is no plain number of bytes would make every total that counts it wrong:
      // such a line is skipped, as a name or digest too long is.
      {"sizes that are no number are skipped", "wd\nx,d,12kb\ny,d,x\nz,d, -3\nn,d,-3\ne,d,\nok,d,4\n", "wd",
       {{"ok", "d", 4}}},
      {"no comma: the whole line is every field, and no size", "wd\n123abc\n123\n", "wd", {{"123", "123", 123}}},
      {"one comma: the rest is digest and size", "wd\na,17\n", "wd", {{"a", "17", 17}}},
      {"a size beyond 64 bits is skipped", "wd\na,d,9223372036854775808\nb,d,9223372036854775807\n", "wd",
       {{"b", "d", INT64_MAX}}},
      {"spaces belong to the fields", "wd\n a , d ,5\n", "wd", {{" a ", " d ", 5}}},
      {"an empty line ends the reading", "wd\na,d,1\n\nb,d,2\n", "wd", {{"a", "d", 1}}},
      {"CR LF empty line ends it too", "wd\r\na,d,1\r\n\r\nb,d,2\r\n", "wd", {{"a", "d", 1}}},
      {"last line without line end", "wd\na,d,1\nb,d,2", "wd", {{"a", "d", 1}, {"b", "d", 2}}},
      {"bare LF reads like CR LF", "wd\na," + kDigest + ",9\n", "wd", {{"a", kDigest, 9}}},
      {"over-long name is skipped", "wd\n" + longName + ",d,1\nb,d,2\n", "wd", {{"b", "d", 2}}},
      {"over-long digest is skipped", "wd\na," + std::string(33, 'f') + ",1\nb,d,2\n", "wd", {{"b", "d", 2}}},
      {"line over 511 characters is cut and ends the reading",
       "wd\na,d,1" + std::string(600, '0') + "\nb,d,2\n", "wd", {}},
      {"sizes of 2 GiB and more", "wd\nbig,d,3221225472\n", "wd", {{"big", "d", 3221225472}}},
      {"working-directory line kept to 255 characters", std::string(300, 'w') + "\n", std::string(255, 'w'), {}},
  };
  for (const auto& c : cases) {
    test::ScopedWorkDir dir;
    WriteFile("m.rec", c.content);
    CFileManifest m;
    // Load returns 1 for every case, the empty file included.
    ASSERT_EQ(m.Load("m.rec"), 1) << c.label;
    EXPECT_EQ(m.WorkDir(), c.workDir) << c.label;
    ExpectEntries(m, c.entries, c.label);
  }
}

TEST(FileManifest, LoadLogsTheCountAndKeepsDuplicates) {
  test::ScopedWorkDir dir;
  WriteFile("m.rec", "wd\na,d1,1\nb,d2,2\na,d3,3\n");
  CFileManifest m;
  ASSERT_EQ(m.Load("m.rec"), 1);
  // The count is of lines read, duplicates included, so it is 3.
  EXPECT_EQ(ReadFile(kLogFile), "File Info Load = 3\r\n");
  ASSERT_NE(m.Find("a"), nullptr);
  // Find returns the last line of a duplicated name, while Entries and Save keep all three lines
  // in file order.
  EXPECT_STREQ(m.Find("a")->digest, "d3") << "the index points to the last line of a name";
  EXPECT_EQ(m.Find("A"), nullptr) << "names are case-sensitive";
  ASSERT_TRUE(m.Save("out.rec"));
  // Save writes CR LF line ends, whatever the input used.
  EXPECT_EQ(ReadFile("out.rec"), "wd\r\na,d1,1\r\nb,d2,2\r\na,d3,3\r\n");
}

TEST(FileManifest, LoadOfMissingFileChangesNothing) {
  test::ScopedWorkDir dir;
  WriteFile("m.rec", "wd\na,d,1\n");
  CFileManifest m;
  m.Load("m.rec");
  // The missing file returns 0 and keeps the working directory, entries and index from the earlier
  // load.
  EXPECT_EQ(m.Load("missing.rec"), 0);
  EXPECT_EQ(m.WorkDir(), "wd");
  EXPECT_EQ(m.Entries().size(), 1u);
  EXPECT_NE(m.Find("a"), nullptr);

  CFileManifest fresh;
  EXPECT_EQ(fresh.Load("missing.rec"), 0);
  // A fresh instance's working directory is the text "NULL".
  EXPECT_EQ(fresh.WorkDir(), "NULL");
}

TEST(FileManifest, LoadOfUnreadableFileEmptiesTheEntries) {
  test::ScopedWorkDir dir;
  std::filesystem::create_directory("dir.rec");  // exists, cannot be read as a file
  CFileManifest m;
  // A directory where the file should be still returns 1, keeps "NULL" and logs the open error
  // before the count 0.
  EXPECT_EQ(m.Load("dir.rec"), 1);
  EXPECT_EQ(m.WorkDir(), "NULL");
  EXPECT_EQ(ReadFile(kLogFile), "Open Compare File Error <dir.rec>\r\nFile Info Load = 0\r\n");
}

TEST(FileManifest, UpdateEntryRewritesVerInfo) {
  test::ScopedWorkDir dir;
  WriteFile(kLocalManifest, "wd\na,old,10\n\ndropped,d,1\n");
  CFileManifest m;
  m.Load(kLocalManifest);

  FileInfo changed;
  changed.SetName("a");
  changed.SetDigest("new");
  changed.size = 99;
  // For a name already there, only the digest changes: size 99 is ignored and 10 stays.
  EXPECT_EQ(m.UpdateEntry(changed), 1);
  EXPECT_EQ(ReadFile(kLocalManifest), "wd\r\na,new,10\r\n") << "only the digest changes; lines after the gap are gone";

  FileInfo added;
  added.SetName("dir/b.bin");
  added.SetDigest(kDigest.c_str());
  added.size = 5;
  // A new name is appended with its own size, and the index points at the appended entry.
  m.UpdateEntry(added);
  EXPECT_EQ(ReadFile(kLocalManifest), "wd\r\na,new,10\r\ndir/b.bin," + kDigest + ",5\r\n");
  ASSERT_NE(m.Find("dir/b.bin"), nullptr);
  EXPECT_EQ(m.Find("dir/b.bin"), &m.Entries().back());
}

TEST(FileManifest, UpdateEntryOnAFreshInstanceCreatesVerInfo) {
  test::ScopedWorkDir dir;
  CFileManifest m;
  FileInfo e;
  e.SetName("a");
  e.SetDigest("d");
  e.size = 1;
  m.UpdateEntry(e);
  // With nothing loaded, the rewrite begins with the "NULL" working directory.
  EXPECT_EQ(ReadFile(kLocalManifest), "NULL\r\na,d,1\r\n");
}

TEST(FileManifest, JournalRecordsWithoutRewritesAndFoldsIn) {
  test::ScopedWorkDir dir;
  WriteFile(kLocalManifest, "wd\r\nold.txt," + kDigest + ",3\r\nkept.txt," + kDigest + ",4\r\n");
  CFileManifest m;
  m.Load(kLocalManifest);
  const std::string before = ReadFile(kLocalManifest);
  // From here on, UpdateEntry appends to kRecordJournal and leaves kLocalManifest alone.
  m.BeginJournal();
  FileInfo changed, added;
  changed.SetName("old.txt");
  changed.SetDigest(std::string(32, 'c'));
  changed.size = 99;
  added.SetName("new/added.bin");
  added.SetDigest(std::string(32, 'a'));
  added.size = 7;
  m.UpdateEntry(changed);
  m.UpdateEntry(added);
  EXPECT_EQ(ReadFile(kLocalManifest), before) << "no rewrite per entry";
  // A kill now: the next load folds the journal in, a torn last line left out.
  WriteFile(kRecordJournal, ReadFile(kRecordJournal) + "kept.txt,ffff");
  CFileManifest next;
  EXPECT_EQ(next.LoadLocalRecord(), 1);
  // old.txt takes its new digest but keeps size 3, as UpdateEntry does outside a journal;
  // new/added.bin is appended at the end.
  const std::string folded = "wd\r\nold.txt," + std::string(32, 'c') + ",3\r\nkept.txt," + kDigest +
                             ",4\r\nnew/added.bin," + std::string(32, 'a') + ",7\r\n";
  EXPECT_EQ(ReadFile(kLocalManifest), folded);
  EXPECT_FALSE(test::Exists(kRecordJournal));

  // A run that ends writes VerInfo.rec once, with what it recorded, and drops the journal.
  m.EndJournal();
  EXPECT_EQ(ReadFile(kLocalManifest), folded);
  EXPECT_FALSE(test::Exists(kRecordJournal));
}

// The journal's two kinds of line cannot be taken for each other, whatever a name starts with;
// a journal a launcher of the earlier form left (an intent after a tab) is still folded in.
TEST(FileManifest, JournalLinesKeepTheirKind) {
  test::ScopedWorkDir dir;
  WriteFile(kLocalManifest, "wd\r\n");
  CFileManifest m;
  m.Load(kLocalManifest);
  m.BeginJournal();
  FileInfo tabbed, intended;
  // Names that begin with a tab or with "R " must still be read as entries, not as intents.
  tabbed.SetName("\ta");
  tabbed.SetDigest(std::string(32, 'a'));
  tabbed.size = 1;
  intended.SetName("R b");
  intended.SetDigest(std::string(32, 'b'));
  intended.size = 2;
  // RecordIntent notes a file before it is put in place, and UpdateEntry then records it as done.
  m.RecordIntent(tabbed);
  m.UpdateEntry(tabbed);
  m.RecordIntent(intended);  // killed before it was put in place: the file is not there
  // A kill now.
  CFileManifest next;
  EXPECT_EQ(next.LoadLocalRecord(), 1);
  // Only the entry that was completed reaches the record; "R b" has an intent but no entry, so it
  // adds nothing.
  EXPECT_EQ(ReadFile(kLocalManifest), "wd\r\n\ta," + std::string(32, 'a') + ",1\r\n");

  WriteFile(kLocalManifest, "wd\r\n");
  // In this earlier-form journal, old.txt is an entry and gone.txt is only an intent, so only
  // old.txt is folded in.
  WriteFile(kRecordJournal, "old.txt," + kDigest + ",3\r\n\tgone.txt," + kDigest + ",4\r\n");
  CFileManifest older;
  EXPECT_EQ(older.LoadLocalRecord(), 1);
  EXPECT_EQ(ReadFile(kLocalManifest), "wd\r\nold.txt," + kDigest + ",3\r\n");
}

TEST(CreateDirectories, CreatesEachLevel) {
  test::ScopedWorkDir dir;
  // Every missing level of a/b/c is created in turn.
  CreateDirectories("a/b/c");
  EXPECT_TRUE(std::filesystem::is_directory("a/b/c"));
  CreateDirectories("single");
  EXPECT_TRUE(std::filesystem::is_directory("single"));
  std::filesystem::create_directory("C:");
  // Here "C:" is an ordinary directory name made beforehand, and the levels under it are created
  // like any others.
  CreateDirectories("C:/x/y");
  EXPECT_TRUE(std::filesystem::is_directory("C:/x/y"));
  WriteFile("file", "");
  // A regular file where a directory is needed makes creation fail, yet the result is still true.
  EXPECT_TRUE(CreateDirectories("file/sub")) << "a failure is ignored";
}

}  // namespace
}  // namespace wyn
