#include "manifest/CFileManifest.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "manifest/FileDigest.h"
#include "manifest/UpdateLog.h"
#include "platform/AtomicFile.h"
#include "platform/CText.h"

namespace wyn {

namespace {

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

// The text before the first comma, and the text after it; without a comma both are the
// whole text.
void SplitAtComma(std::string_view text, std::string_view& field, std::string_view& rest) {
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) {
    field = rest = text;
  } else {
    field = text.substr(0, comma);
    rest = text.substr(comma + 1);
  }
}

}  // namespace

CFileManifest::CFileManifest() : m_workDir("NULL") {}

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
    std::string_view name, rest, digest, sizeText;
    SplitAtComma(line, name, rest);
    SplitAtComma(rest, digest, sizeText);
    FileInfo entry;
    if (!entry.SetName(name) || !entry.SetDigest(digest)) {
      WriteLog("Skipped line %d of <%s>: name or digest too long\n", lineNumber, path.c_str());
      if (whole != nullptr) *whole = false;
      continue;
    }
    entry.size = AtoiLike(sizeText);
    entry.valid = true;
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
  FILE* out = file.Stream();
  std::fprintf(out, "%s\r\n", m_workDir.c_str());
  for (const FileInfo& entry : m_entries) {
    if (entry.valid) std::fprintf(out, "%s,%s,%d\r\n", entry.name, entry.digest, entry.size);
  }
  return file.Commit();
}

int CFileManifest::UpdateEntry(const FileInfo& entry) {
  const auto it = m_index.find(entry.name);
  if (it != m_index.end()) {
    std::memcpy(m_entries[static_cast<size_t>(it->second)].digest, entry.digest, sizeof entry.digest);
  } else {
    FileInfo added = entry;
    added.valid = true;
    m_entries.push_back(added);
    m_index[added.name] = static_cast<int32_t>(m_entries.size() - 1);
  }
  Save(kLocalManifest);
  return 1;
}

int CFileManifest::Compare(const std::string& path, EntryList& fetchList, int32_t& total, bool* readWhole) const {
  // The compared file is only walked in order: it needs no index of its own.
  EntryList other;
  std::string otherWorkDir;
  if (!ReadManifest(path, other, nullptr, otherWorkDir, readWhole)) return 0;
  if (otherWorkDir != m_workDir) WriteLog("Warning : Different Working Directory!\n");
  WriteLog("Compare [Src Size = %d , Dest Size = %d]\n", static_cast<int>(m_entries.size()),
           static_cast<int>(other.size()));
  uint32_t sum = 0;  // wraps like the 32-bit total it is stored in
  for (const FileInfo& entry : other) {
    const FileInfo* local = Find(entry.name);
    if (local == nullptr || std::strcmp(local->digest, entry.digest) != 0) {
      fetchList.push_back(entry);
      sum += static_cast<uint32_t>(entry.size);
    }
  }
  total = static_cast<int32_t>(sum);
  return 1;
}

int CFileManifest::VerifyClient() {
  const int total = static_cast<int>(m_entries.size());
  int mismatches = 0;
  for (int i = 0; i < total; ++i) {
    FileInfo& entry = m_entries[static_cast<size_t>(i)];
    char digest[kDigestTextSize];
    const bool readable = GetFileDigest(entry.name, digest);
    int mismatch = 0;
    if (!readable || std::strcmp(digest, entry.digest) != 0) {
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
