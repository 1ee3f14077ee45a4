#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace wyn {

// What the launcher saw of each file when it put it in place (or last read it whole and found
// it as recorded): size, modification and change times, inode. A quick verification trusts a
// file that still shows all of them and reads only the others; anything that differs, or a
// file whose times are within a tick of the file system's clock of when the notes were
// written (a later change could have left the same times), is read as a full verification
// reads it.
//
// Kept in .wyn/placed, one line per file after a first line "wyn-placed 1 SAVED_NS":
// "SIZE MTIME_NS CTIME_NS INODE NAME". Losing the file (or a line) costs only speed.
constexpr const char* kPlacedFiles = ".wyn/placed";

class PlacedFiles {
 public:
  struct Seen {
    int64_t size = 0;
    int64_t mtimeNs = 0;
    int64_t ctimeNs = 0;
    uint64_t inode = 0;
  };

  // The notes of path; an unreadable or foreign file is as none.
  void Load(const std::string& path = kPlacedFiles);
  // Writes the notes of the files keep says (the others go) through a temporary file; false
  // when they could not be written (a quick check then reads more).
  bool Save(const std::function<bool(const std::string& name)>& keep, const std::string& path = kPlacedFiles);

  // Notes the file as it is now (a regular file; anything else is forgotten).
  void Note(const std::string& name);
  // Notes the file as it is now when it was last modified before since (nanoseconds since
  // 1970): a file written while it was read is not noted.
  void NoteIfOlderThan(const std::string& name, int64_t sinceNs);
  void Forget(const std::string& name);
  // True when the file still is what was noted, and the note can tell (see above). On a file
  // system that keeps no change time of its own (FAT, exFAT, NTFS through FUSE, ...) the change
  // time follows the modification time, which anyone can set back: no note can tell there.
  bool Unchanged(const std::string& name);
  // How many files Unchanged could not vouch for only because of their file system.
  int UntrustedFileSystemFiles() const { return m_untrustedFileSystemFiles; }

  size_t size() const { return m_seen.size(); }

 private:
  bool KeepsChangeTimes(uint64_t device, const std::string& name);

  std::map<std::string, Seen> m_seen;
  int64_t m_savedNs = 0;  // when the notes loaded were written
  std::map<uint64_t, bool> m_changeTimesKept;  // per file system (device) met
  int m_untrustedFileSystemFiles = 0;
};

// Whether a file system (statfs's type) sets a file's change time itself at every change, so
// that no program can set it back: a list of those known to, as any other may not.
bool FileSystemKeepsChangeTimes(int64_t type);

// Now, in nanoseconds since 1970, as file times are given.
int64_t FileClockNow();

}  // namespace wyn
