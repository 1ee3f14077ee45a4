#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "manifest/FileInfo.h"
#include "manifest/PlacedFiles.h"

namespace wyn {

constexpr const char* kLocalManifest = "VerInfo.rec";
constexpr const char* kServerManifest = "VerComp.dat";
// Entries recorded during an update, one line each, folded into VerInfo.rec at its end.
constexpr const char* kRecordJournal = ".wyn/VerInfo.journal";

// One manifest in memory: the working-directory line, the entries in file order, and an
// index from name to the position of the last entry of that name.
//
// File format: line 1 is the working-directory line; every further line is
// "name,digest,size". Lines end in CR LF when written; a bare LF reads the same. Reading
// ends at the first empty line. Limits: a line is read up to 511 characters (a longer line
// is cut there and ends the reading), the working-directory line is kept up to 255
// characters; an entry whose name exceeds 254 or whose digest exceeds 32 characters cannot
// be stored and is skipped (and logged), so it never names another file than it says; so is
// an entry whose size is not a plain decimal number (negative, unreadable, beyond 64 bits).
class CFileManifest {
 public:
  using EntryList = std::vector<FileInfo>;
  // std::string orders byte-wise as unsigned values, a prefix first: a case-sensitive index.
  using NameIndex = std::map<std::string, int32_t>;

  static constexpr size_t kLineMax = 511;
  static constexpr size_t kWorkDirMax = 255;

  CFileManifest();
  virtual ~CFileManifest();
  CFileManifest(const CFileManifest&) = delete;
  CFileManifest& operator=(const CFileManifest&) = delete;

  // 0 when nothing exists at the path (the instance is unchanged); otherwise the instance is
  // replaced by what can be read and the result is 1, also when the file cannot be opened.
  int Load(const std::string& path);
  // Appends the entries of a manifest file and indexes them (when an index is given);
  // false when it cannot be opened. whole (when given) tells whether every line was taken: a
  // line too long for the reader, or an entry skipped, leaves it false.
  static bool ReadManifest(const std::string& path, EntryList& entries, NameIndex* index, std::string& workDir,
                           bool* whole = nullptr);
  // Writes the whole manifest through a temporary file; false when it could not be written
  // (the old file is then left as it was).
  bool Save(const std::string& path) const;
  // Adds the entry, or replaces the digest of the entry of that name (its size stays), and
  // records it: VerInfo.rec is rewritten, or, while a journal is open, one line is appended
  // to the journal. Always 1; RecordError() tells whether the record could be written.
  int UpdateEntry(const FileInfo& entry);
  // Why the last record UpdateEntry wrote could not be written, in words; empty when it was.
  // What is in memory is always whole, so a later record that succeeds makes up for it.
  const std::string& RecordError() const { return m_recordError; }

  // The record of an update without a rewrite per file: from BeginJournal on, UpdateEntry
  // appends the entry to the journal (a few bytes, written at once) instead of rewriting the
  // whole manifest; EndJournal rewrites VerInfo.rec once and removes the journal. A process
  // killed meanwhile leaves VerInfo.rec and the journal, which LoadLocalRecord folds together:
  // the record never claims more than was recorded, and costs bytes in proportion to the
  // files. Without a journal that can be opened, UpdateEntry rewrites VerInfo.rec as ever.
  void BeginJournal();
  void EndJournal();
  // While a journal is open: the entry's file is about to be put in place. A kill between
  // putting it in place and UpdateEntry leaves this line alone in the journal; the replay
  // records the entry when the file in place has its digest, so the record never lags what
  // is in place.
  void RecordIntent(const FileInfo& entry);
  // Takes every entry of that name out of the manifest (in memory; Save writes the rest).
  void DropEntry(const std::string& name);
  // Load of VerInfo.rec, then the entries of a journal a killed update left, as UpdateEntry
  // would have recorded them (VerInfo.rec is then rewritten and the journal removed). The
  // result as Load's, 1 also when only a journal was there.
  int LoadLocalRecord();

  // Appends to fetchList every entry of the manifest at path that this one lacks or holds
  // with another digest, and stores the sum of their sizes in total. 0 when the file cannot
  // be opened (outputs untouched), else 1. readWhole as for ReadManifest.
  int Compare(const std::string& path, EntryList& fetchList, int64_t& total, bool* readWhole = nullptr) const;
  // Recomputes the digest of every listed file; each that differs gets the marker
  // "WRONGFORMAT" in memory and in VerInfo.rec. Returns the number of such files.
  int VerifyClient();
  // The same, keeping notes of what was found: each file read and found intact is noted
  // (unless it changed while it was read), each damaged one forgotten. quick: a file the notes
  // say is unchanged since it was noted is taken as intact without reading it. filesRead
  // receives how many files were read.
  int VerifyClient(PlacedFiles& notes, bool quick, int& filesRead);
  // Called once per entry by VerifyClient; the default logs a mismatch.
  virtual void OnVerifyClient(int total, int done, int mismatch, const FileInfo& entry);

  const std::string& WorkDir() const { return m_workDir; }
  const EntryList& Entries() const { return m_entries; }
  const FileInfo* Find(const std::string& name) const;

 protected:
  std::string m_workDir;
  EntryList m_entries;
  NameIndex m_index;

 private:
  void Record(const FileInfo& entry);  // into memory only
  int Verify(PlacedFiles* notes, bool quick, int& filesRead);
  int ReplayJournal(int fd);  // takes the descriptor

  FILE* m_journal = nullptr;
  std::string m_recordError;
};

}  // namespace wyn
