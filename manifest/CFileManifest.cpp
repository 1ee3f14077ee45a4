#include "manifest/CFileManifest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

#include "manifest/FileDigest.h"
#include "manifest/OrderedDigests.h"
#include "manifest/UpdateLog.h"
#include "platform/AtomicFile.h"
#include "platform/CText.h"
#include "platform/OwnDirectory.h"
#include "platform/StateFile.h"

namespace wyn {

namespace {

// The journal's lines: its first line says its form; then each line is a kind, a space and an
// entry, so that no name (whatever it starts with) is taken for another kind of line.
constexpr std::string_view kJournalHeader = "wyn-journal 2";
constexpr std::string_view kRecordedLine = "R ";  // a file put in place and recorded
constexpr std::string_view kIntentLine = "I ";    // a file about to be put in place
// Journals of launchers before that form: a recorded entry as it is, an intent after a tab.
constexpr char kOldIntentMark = '\t';
static_assert(kRecordedLine.size() == kIntentLine.size());

bool StartsWith(std::string_view line, std::string_view prefix) { return line.substr(0, prefix.size()) == prefix; }

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

// Reads text lines as a text-mode stream would hand them over: a line ends at LF, a CR
// before the LF is dropped, and a line longer than the limit is cut and ends the reading.
class LineReader {
 public:
  explicit LineReader(FILE* file) : m_file(file) {}
  ~LineReader() { std::free(m_buffer); }

  // True when a line longer than the limit cut the reading short.
  bool cut() const { return m_failed; }

  // False when the stream has nothing more (end of file, or the reading was cut).
  bool Next(std::string_view& line, bool& atEnd) {
    if (m_failed) return false;
    const ssize_t n = ::getline(&m_buffer, &m_capacity, m_file);
    if (n < 0) return false;
    size_t length = static_cast<size_t>(n);
    atEnd = true;
    if (length > 0 && m_buffer[length - 1] == '\n') {
      --length;
      atEnd = false;
      if (length > 0 && m_buffer[length - 1] == '\r') --length;
    }
    if (length > CFileManifest::kLineMax) {
      length = CFileManifest::kLineMax;
      m_failed = true;
    }
    line = std::string_view(m_buffer, length);
    return true;
  }

 private:
  FILE* m_file;
  char* m_buffer = nullptr;
  size_t m_capacity = 0;
  bool m_failed = false;
};

}  // namespace

CFileManifest::CFileManifest() : m_workDir("NULL") {}

CFileManifest::~CFileManifest() {
  if (m_journal != nullptr) std::fclose(m_journal);
}

const FileInfo* CFileManifest::Find(const std::string& name) const {
  const auto it = m_index.find(name);
  return it == m_index.end() ? nullptr : &m_entries[static_cast<size_t>(it->second)];
}

bool CFileManifest::ReadManifest(const std::string& path, EntryList& entries, NameIndex* index,
                                 std::string& workDir, bool* whole) {
  if (whole != nullptr) *whole = true;
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  struct stat st {};
  if (file && (::fstat(::fileno(file.get()), &st) != 0 || S_ISDIR(st.st_mode))) file.reset();
  if (!file) {
    WriteLog("Open Compare File Error <%s>\n", path.c_str());
    return false;
  }
  LineReader reader(file.get());
  std::string_view line;
  bool atEnd = false;
  if (!reader.Next(line, atEnd)) {
    workDir.clear();
    return true;
  }
  workDir.assign(line.substr(0, kWorkDirMax));
  int lineNumber = 1;
  while (!atEnd && reader.Next(line, atEnd) && !line.empty()) {
    ++lineNumber;
    FileInfo entry;
    if (const char* problem = ParseManifestLine(line, entry)) {
      WriteLog("Skipped line %d of <%s>: %s\n", lineNumber, path.c_str(), problem);
      if (whole != nullptr) *whole = false;
      continue;
    }
    entries.push_back(entry);
    if (index != nullptr) (*index)[entry.name] = static_cast<int32_t>(entries.size() - 1);
  }
  if (reader.cut()) {
    WriteLog("Reading of <%s> ended at line %d: the line is too long\n", path.c_str(), lineNumber);
    if (whole != nullptr) *whole = false;
  }
  return true;
}

int CFileManifest::Load(const std::string& path) {
  if (!FileExists(path)) return 0;
  m_entries.clear();
  m_index.clear();
  ReadManifest(path, m_entries, &m_index, m_workDir);
  WriteLog("File Info Load = %d\n", static_cast<int>(m_entries.size()));
  return 1;
}

bool CFileManifest::Save(const std::string& path) const {
  AtomicFile file(path);
  if (!file.IsOpen()) return false;
  file.Write(m_workDir + "\r\n");
  std::string line;
  for (const FileInfo& entry : m_entries) {
    if (!entry.valid) continue;
    line.clear();
    AppendManifestLine(line, entry.name, entry.digest, entry.size);
    file.Write(line);
  }
  return file.Commit();
}

void CFileManifest::Record(const FileInfo& entry) {
  const auto it = m_index.find(entry.name);
  if (it != m_index.end()) {
    std::memcpy(m_entries[static_cast<size_t>(it->second)].digest, entry.digest, sizeof entry.digest);
  } else {
    FileInfo added = entry;
    added.valid = true;
    m_entries.push_back(added);
    m_index[added.name] = static_cast<int32_t>(m_entries.size() - 1);
  }
}

int CFileManifest::UpdateEntry(const FileInfo& entry) {
  Record(entry);
  if (m_journal != nullptr) {
    std::string line(kRecordedLine);
    AppendManifestLine(line, entry.name, entry.digest, entry.size);
    if (std::fputs(line.c_str(), m_journal) >= 0 && std::fflush(m_journal) == 0) {
      m_recordError.clear();
      return 1;
    }
    // The journal cannot be written: the whole record, as without one.
    std::fclose(m_journal);
    m_journal = nullptr;
  }
  if (Save(kLocalManifest)) {
    m_recordError.clear();
  } else {
    m_recordError = std::string("cannot write ") + kLocalManifest + ": " + std::strerror(errno);
  }
  return 1;
}

void CFileManifest::DropEntry(const std::string& name) {
  for (FileInfo& entry : m_entries) {
    if (name == entry.name) entry.valid = false;
  }
  m_index.erase(name);
}

void CFileManifest::BeginJournal() {
  if (m_journal != nullptr || !EnsureRealDirectory(kOwnDirectory)) return;
  // A journal left by a killed run has been folded in by LoadLocalRecord; any rest goes.
  m_journal = CreateFreshFile(kRecordJournal);
  if (m_journal != nullptr) {
    std::fprintf(m_journal, "%.*s\r\n", static_cast<int>(kJournalHeader.size()), kJournalHeader.data());
    std::fflush(m_journal);
  }
}

void CFileManifest::EndJournal() {
  if (m_journal == nullptr) return;
  std::fclose(m_journal);
  m_journal = nullptr;
  // Written whole first: a kill in between leaves both, and the journal replays harmlessly.
  // A record that cannot be written keeps the journal, which the next run folds in.
  if (Save(kLocalManifest)) {
    ::unlink(kRecordJournal);
    m_recordError.clear();
  } else {
    m_recordError = std::string("cannot write ") + kLocalManifest + ": " + std::strerror(errno);
  }
}

void CFileManifest::RecordIntent(const FileInfo& entry) {
  if (m_journal == nullptr) return;
  std::string line(kIntentLine);
  AppendManifestLine(line, entry.name, entry.digest, entry.size);
  std::fputs(line.c_str(), m_journal);
  std::fflush(m_journal);
}

int CFileManifest::ReplayJournal(int fd) {
  std::unique_ptr<FILE, FileCloser> file(::fdopen(fd, "rb"));
  if (!file) {
    ::close(fd);
    return 0;
  }
  LineReader reader(file.get());
  std::string_view line;
  bool atEnd = false;
  int replayed = 0;
  std::map<std::string, FileInfo> intended;  // put in place, perhaps, and not recorded
  bool first = true;
  bool marked = false;  // the journal's lines carry their kind
  // A last line without its line end was cut by the kill: it is not taken.
  while (reader.Next(line, atEnd) && !atEnd) {
    if (first && line == kJournalHeader) {
      first = false;
      marked = true;
      continue;
    }
    first = false;
    FileInfo entry;
    bool intent = false;
    if (marked) {
      intent = StartsWith(line, kIntentLine);
      if (!intent && !StartsWith(line, kRecordedLine)) continue;
      line.remove_prefix(kRecordedLine.size());
    } else {
      intent = !line.empty() && line[0] == kOldIntentMark;
      if (intent) line.remove_prefix(1);
    }
    if (line.empty() || ParseManifestLine(line, entry) != nullptr) continue;
    if (intent) {
      intended[entry.name] = entry;
      continue;
    }
    intended.erase(entry.name);
    Record(entry);
    ++replayed;
  }
  // The kill came between putting a file in place and recording it: recorded when the file in
  // place is the one intended.
  for (const auto& [name, entry] : intended) {
    struct stat st {};
    char digest[kDigestTextSize];
    if (::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && GetFileDigest(name, digest) &&
        std::strcmp(digest, entry.digest) == 0) {
      Record(entry);
      ++replayed;
    }
  }
  return replayed;
}

int CFileManifest::LoadLocalRecord() {
  int result = Load(kLocalManifest);
  // A journal is a file of ours: anything else in its place (a folder, a FIFO, a link) is none.
  const int journal = OpenStateFile(kRecordJournal);
  if (journal < 0) return result;
  if (result == 0) {
    m_entries.clear();
    m_index.clear();
  }
  const int replayed = ReplayJournal(journal);
  WriteLog("Journal Entries = %d\n", replayed);
  if (Save(kLocalManifest)) ::unlink(kRecordJournal);
  return 1;
}

int CFileManifest::Compare(const std::string& path, EntryList& fetchList, int64_t& total, bool* readWhole) const {
  // The compared file is only walked in order: it needs no index of its own.
  EntryList other;
  std::string otherWorkDir;
  if (!ReadManifest(path, other, nullptr, otherWorkDir, readWhole)) return 0;
  if (otherWorkDir != m_workDir) WriteLog("Warning : Different Working Directory!\n");
  WriteLog("Compare [Src Size = %d , Dest Size = %d]\n", static_cast<int>(m_entries.size()),
           static_cast<int>(other.size()));
  int64_t sum = 0;
  for (const FileInfo& entry : other) {
    const FileInfo* local = Find(entry.name);
    if (local == nullptr || std::strcmp(local->digest, entry.digest) != 0) {
      fetchList.push_back(entry);
      // A total beyond 64 bits stays at the largest: no disk has room for it.
      if (__builtin_add_overflow(sum, entry.size, &sum)) sum = std::numeric_limits<int64_t>::max();
    }
  }
  total = sum;
  return 1;
}

int CFileManifest::VerifyClient() {
  int filesRead = 0;
  return Verify(nullptr, false, filesRead);
}

int CFileManifest::VerifyClient(PlacedFiles& notes, bool quick, int& filesRead) { return Verify(&notes, quick, filesRead); }

int CFileManifest::Verify(PlacedFiles* notes, bool quick, int& filesRead) {
  const int total = static_cast<int>(m_entries.size());
  const int64_t started = FileClockNow();
  int mismatches = 0;
  // Which files are read: all, or in a quick check those the notes cannot vouch for.
  std::vector<bool> trusted(m_entries.size(), false);
  std::vector<std::string> paths;
  for (size_t i = 0; i < m_entries.size(); ++i) {
    const FileInfo& entry = m_entries[i];
    trusted[i] = quick && notes != nullptr && std::strcmp(entry.digest, kWrongFormat) != 0 && notes->Unchanged(entry.name);
    if (!trusted[i]) paths.emplace_back(entry.name);
  }
  // Files read whole: a missing or unreadable file is looked for, not read.
  filesRead = 0;
  // The digests are worked out on every core; the results are taken in manifest order.
  OrderedDigests digests(std::move(paths));
  for (int i = 0; i < total; ++i) {
    FileInfo& entry = m_entries[static_cast<size_t>(i)];
    char digest[kDigestTextSize];
    bool intact = trusted[static_cast<size_t>(i)];
    if (!intact) {
      const bool read = digests.Next(digest);
      filesRead += read ? 1 : 0;
      intact = read && std::strcmp(digest, entry.digest) == 0;
    }
    int mismatch = 0;
    if (notes != nullptr && intact && !trusted[static_cast<size_t>(i)]) notes->NoteIfOlderThan(entry.name, started);
    if (notes != nullptr && !intact) notes->Forget(entry.name);
    if (!intact) {
      entry.SetDigest(kWrongFormat);
      const FileInfo marked = entry;
      UpdateEntry(marked);
      ++mismatches;
      mismatch = 1;
    }
    try {
      OnVerifyClient(total, i + 1, mismatch, entry);
    } catch (...) {
      WriteLog("Exception in OnVerifyClient\n");
    }
  }
  return mismatches;
}

void CFileManifest::OnVerifyClient(int /*total*/, int /*done*/, int mismatch, const FileInfo& entry) {
  if (mismatch == 1) WriteLog("%s is in wrong format!\n", entry.name);
}

}  // namespace wyn
