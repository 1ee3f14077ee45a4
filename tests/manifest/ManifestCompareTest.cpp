/*
 * Checks how CFileManifest compares a loaded local manifest with a server manifest file, and how
 * it verifies files on disk against the local manifest. Each test writes manifest text into a
 * ScopedWorkDir and loads the local one. It then calls Compare or VerifyClient and checks the
 * results: the fetch list, the byte total, the calls recorded by an OnVerifyClient override, the
 * rewritten manifest and the update log. Manifest text is a working-directory line followed by
 * name,digest,size lines. Compare returns 1 when it could read the server file and 0 when it could
 * not, and VerifyClient returns the number of mismatched entries.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <tuple>

#include "manifest/CFileManifest.h"
#include "manifest/FileDigest.h"
#include "manifest/UpdateLog.h"
#include "tests/support/TempDir.h"

namespace wyn {
namespace {

using test::ReadFile;
using test::WriteFile;

// Collects entry names in list order, so a whole fetch list can be checked against one expected
// vector.
std::vector<std::string> Names(const CFileManifest::EntryList& list) {
  std::vector<std::string> names;
  for (const FileInfo& e : list) names.push_back(e.name);
  return names;
}

// Each row gives the local and server manifest text, the names expected in the fetch list, the sum
// of their server sizes and whether the log warns. In "changed and new", a has a new digest (size
// 11) and c is new (size 30), so the total is 41; b keeps its digest, so its size change to 99 is
// ignored.
TEST(ManifestCompare, ListsNewAndChangedEntriesInServerOrder) {
  const struct {
    const char* label;
    std::string local;  // empty: no VerInfo.rec
    std::string server;
    std::vector<std::string> fetched;
    int64_t total;
    bool warning;
  } cases[] = {
      {"same entries", "wd\na,d1,10\nb,d2,20\n", "wd\nb,d2,20\na,d1,10\n", {}, 0, false},
      {"changed and new", "wd\na,d1,10\nb,d2,20\n", "wd\na,dX,11\nc,d3,30\nb,d2,99\n", {"a", "c"}, 41, false},
      {"no local manifest", "", "srv\na,d1,10\nb,d2,20\n", {"a", "b"}, 30, true},
      {"letter case differs", "wd\nData/a.bin,d,1\n", "wd\ndata/a.bin,d,1\n", {"data/a.bin"}, 1, false},
      {"local-only entries are ignored", "wd\na,d,1\nold,d,5\n", "wd\na,d,1\n", {}, 0, false},
      {"duplicated changed line counts twice", "wd\na,d,1\n", "wd\na,x,4\na,x,4\n", {"a", "a"}, 8, false},
      {"marked entry always differs", "wd\na,WRONGFORMAT,3\n", "wd\na,d,3\n", {"a"}, 3, false},
      {"upper-case digest differs", "wd\na,abcdef,1\n", "wd\na,ABCDEF,1\n", {"a"}, 1, false},
      {"equal digests win over sizes", "wd\na,d,1\n", "wd\na,d,999\n", {}, 0, false},
      {"other working directory warns", "wd\na,d,1\n", "other\na,d,1\n", {}, 0, true},
  };
  for (const auto& c : cases) {
    test::ScopedWorkDir dir;
    if (!c.local.empty()) WriteFile(kLocalManifest, c.local);
    WriteFile(kServerManifest, c.server);
    CFileManifest local;
    local.Load(kLocalManifest);
    CFileManifest::EntryList fetch;
    // Starting at -1 shows that Compare writes the total even when it lists nothing.
    int64_t total = -1;
    // ASSERT ends the loop at the first case whose server file could not be read, since the other
    // checks would then mean nothing.
    ASSERT_EQ(local.Compare(kServerManifest, fetch, total), 1) << c.label;
    EXPECT_EQ(Names(fetch), c.fetched) << c.label;
    EXPECT_EQ(total, c.total) << c.label;
    // The warning is expected when the working-directory lines differ, and also when no local
    // manifest exists ("srv" against nothing).
    const bool warned = ReadFile(kLogFile).find("Warning : Different Working Directory!\r\n") != std::string::npos;
    EXPECT_EQ(warned, c.warning) << c.label;
  }
}

// Compare is called twice on a manifest that was never loaded. The fetch list keeps growing to two
// entries, while the total is overwritten with 7 and the starting 100 is dropped. The log reports
// a source size of 0 and a destination size of 1.
TEST(ManifestCompare, AppendsToTheListButReplacesTheTotal) {
  test::ScopedWorkDir dir;
  WriteFile(kServerManifest, "wd\na,d,7\n");
  CFileManifest local;
  CFileManifest::EntryList fetch;
  int64_t total = 100;
  local.Compare(kServerManifest, fetch, total);
  local.Compare(kServerManifest, fetch, total);
  EXPECT_EQ(fetch.size(), 2u);
  EXPECT_EQ(total, 7);
  EXPECT_NE(ReadFile(kLogFile).find("Compare [Src Size = 0 , Dest Size = 1]\r\n"), std::string::npos);
}

// Totals of listed sizes never wrap: one beyond 64 bits stays at the largest number.
TEST(ManifestCompare, TotalsNeverOverflow) {
  test::ScopedWorkDir dir;
  // The two largest 64-bit sizes plus 5 would overflow, so the total is expected to stop at
  // INT64_MAX while all three entries are still listed.
  WriteFile(kServerManifest, "wd\na,d,9223372036854775807\nb,d,9223372036854775807\nc,d,5\n");
  CFileManifest local;
  CFileManifest::EntryList fetch;
  int64_t total = 0;
  local.Compare(kServerManifest, fetch, total);
  EXPECT_EQ(fetch.size(), 3u);
  EXPECT_EQ(total, INT64_MAX);
}

// When the server file is missing, Compare returns 0 and leaves the one preset entry and the total
// of 5 untouched. The log holds only the open error.
TEST(ManifestCompare, UnreadableFileLeavesOutputsAlone) {
  test::ScopedWorkDir dir;
  CFileManifest local;
  CFileManifest::EntryList fetch(1);
  int64_t total = 5;
  EXPECT_EQ(local.Compare("missing.dat", fetch, total), 0);
  EXPECT_EQ(fetch.size(), 1u);
  EXPECT_EQ(total, 5);
  EXPECT_EQ(ReadFile(kLogFile), "Open Compare File Error <missing.dat>\r\n");
}

// Records the per-file notifications.
class RecordingManifest : public CFileManifest {
 public:
  // One tuple per notification, in call order: total, done, mismatch flag, name and the digest
  // passed on.
  std::vector<std::tuple<int, int, int, std::string, std::string>> calls;
  // When set, the second notification throws, to show that VerifyClient catches an exception from
  // the override.
  bool throwOnSecond = false;
  void OnVerifyClient(int total, int done, int mismatch, const FileInfo& e) override {
    calls.emplace_back(total, done, mismatch, e.name, e.digest);
    // done counts from 1, so done == 2 is the second entry.
    if (throwOnSecond && done == 2) throw std::runtime_error("window gone");
  }
};

// Returns a file's digest text as GetFileDigest writes it. The expectation fails the test if the
// file cannot be read.
std::string DigestOf(const std::string& path) {
  char text[kDigestTextSize];
  EXPECT_TRUE(GetFileDigest(path, text));
  return text;
}

// one.txt and three.txt match, sub/two.bin changes after it is recorded, and gone.txt never
// exists. The mismatch flag is set per call (0, 1, 0, 1) and is not a running count. Mismatched
// entries are reported with kWrongFormat and saved that way, keeping their sizes.
TEST(VerifyClient, MarksDamagedAndMissingFiles) {
  test::ScopedWorkDir dir;
  WriteFile("one.txt", "one");
  WriteFile("sub/two.bin", "two");
  WriteFile("three.txt", "three");
  const std::string manifest = "wd\r\none.txt," + DigestOf("one.txt") + ",3\r\nsub/two.bin," +
                               DigestOf("sub/two.bin") + ",3\r\nthree.txt," + DigestOf("three.txt") +
                               ",5\r\ngone.txt,0123456789abcdef0123456789abcdef,4\r\n";
  WriteFile(kLocalManifest, manifest);
  WriteFile("sub/two.bin", "TWO");  // damaged after it was recorded

  RecordingManifest m;
  m.Load(kLocalManifest);
  EXPECT_EQ(m.VerifyClient(), 2);
  ASSERT_EQ(m.calls.size(), 4u);
  EXPECT_EQ(m.calls[0], std::make_tuple(4, 1, 0, std::string("one.txt"), DigestOf("one.txt")));
  EXPECT_EQ(m.calls[1], std::make_tuple(4, 2, 1, std::string("sub/two.bin"), std::string(kWrongFormat)));
  EXPECT_EQ(m.calls[2], std::make_tuple(4, 3, 0, std::string("three.txt"), DigestOf("three.txt")));
  EXPECT_EQ(m.calls[3], std::make_tuple(4, 4, 1, std::string("gone.txt"), std::string(kWrongFormat)));

  const std::string rewritten = ReadFile(kLocalManifest);
  EXPECT_NE(rewritten.find("sub/two.bin,WRONGFORMAT,3\r\n"), std::string::npos);
  EXPECT_NE(rewritten.find("gone.txt,WRONGFORMAT,4\r\n"), std::string::npos);
  EXPECT_NE(rewritten.find("one.txt," + DigestOf("one.txt")), std::string::npos);

  // A marked entry stays damaged until an update replaces it.
  RecordingManifest again;
  again.Load(kLocalManifest);
  // Creating gone.txt does not bring the count down: its entry now holds the marker, not a digest,
  // so it still counts as a mismatch.
  WriteFile("gone.txt", "back");
  EXPECT_EQ(again.VerifyClient(), 2);
}

// The digests x, y and z are made up, so all three entries mismatch. The base notification logs
// "<name> is in wrong format!" for each. With the throwing override, the exception on the second
// call is logged and the third entry is still checked. A manifest that was never loaded returns 0
// and sends no notifications.
TEST(VerifyClient, DefaultNotificationLogsAndExceptionsAreContained) {
  test::ScopedWorkDir dir;
  WriteFile(kLocalManifest, "wd\na,x,1\nb,y,1\nc,z,1\n");
  CFileManifest plain;
  plain.Load(kLocalManifest);
  EXPECT_EQ(plain.VerifyClient(), 3);
  EXPECT_NE(ReadFile(kLogFile).find("b is in wrong format!\r\n"), std::string::npos);

  RecordingManifest throwing;
  throwing.throwOnSecond = true;
  throwing.Load(kLocalManifest);
  EXPECT_EQ(throwing.VerifyClient(), 3);
  EXPECT_EQ(throwing.calls.size(), 3u);
  EXPECT_NE(ReadFile(kLogFile).find("Exception in OnVerifyClient\r\n"), std::string::npos);

  RecordingManifest empty;
  EXPECT_EQ(empty.VerifyClient(), 0);
  EXPECT_TRUE(empty.calls.empty());
}

TEST(VerifyClient, OnEveryCoreItReportsAsOneAtATimeWould) {
  test::ScopedWorkDir dir;
  // Many files, so the digests are worked out ahead on several threads: some damaged, some
  // missing, one unreadable (a folder in its place), one listed twice.
  std::string manifest = "wd\r\n";
  std::vector<std::tuple<int, int, int, std::string, std::string>> expected;
  const int total = 150;
  for (int i = 0; i < total; ++i) {
    // Names are spread over the folders d0 to d6. Sizes of 1000 + 37*i bytes of one repeated
    // letter make every file's content different.
    const std::string name = "d" + std::to_string(i % 7) + "/f" + std::to_string(i);
    WriteFile(name, std::string(static_cast<size_t>(1000 + 37 * i), static_cast<char>('a' + i % 26)));
    // Entry 149 lists d2/f2 again, with d2/f2's digest, so one file appears twice.
    const std::string digest = i == 149 ? DigestOf("d2/f2") : DigestOf(name);
    manifest += (i == 149 ? std::string("d2/f2") : name) + "," + digest + ",1\r\n";
  }
  WriteFile(kLocalManifest, manifest);
  // Nine mismatches in all: four overwritten files, two deleted (f0, f99), d3/f17 replaced by a
  // folder, and both entries of d2/f2 once that file is overwritten.
  for (int i : {5, 60, 61, 140}) WriteFile("d" + std::to_string(i % 7) + "/f" + std::to_string(i), "damaged");
  for (int i : {0, 99}) std::remove(("d" + std::to_string(i % 7) + "/f" + std::to_string(i)).c_str());
  std::remove("d3/f17");
  std::filesystem::create_directory("d3/f17");
  WriteFile("d2/f2", "damaged too, and listed twice");

  // What one file after the other gives.
  CFileManifest reference;
  reference.Load(kLocalManifest);
  // Builds the expected calls one entry at a time with GetFileDigest, in manifest order.
  for (int i = 0; i < total; ++i) {
    const FileInfo& entry = reference.Entries()[static_cast<size_t>(i)];
    char digest[kDigestTextSize];
    const bool match = GetFileDigest(entry.name, digest) && entry.digest == std::string(digest);
    expected.emplace_back(total, i + 1, match ? 0 : 1, entry.name, match ? entry.digest : kWrongFormat);
  }

  RecordingManifest m;
  m.Load(kLocalManifest);
  EXPECT_EQ(m.VerifyClient(), 9);
  // The parallel run must match the one-at-a-time result in order as well as in values.
  EXPECT_EQ(m.calls, expected);
}

}  // namespace
}  // namespace wyn
