#include "manifest/PlacedFiles.h"

#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <ctime>

#include "platform/AtomicFile.h"
#include "platform/StateFile.h"

namespace wyn {

namespace {

constexpr const char* kHeader = "wyn-placed 1";
// File times advance in ticks: a change made within a tick of the notes being written could
// leave the same times behind, so such a file is read. File systems that keep nanoseconds
// tick with the kernel's clock (a few milliseconds); those that keep whole seconds (FAT keeps
// two) show times without them.
constexpr int64_t kFineTickNs = 50000000;
constexpr int64_t kCoarseTickNs = 2000000000;

int64_t TickOf(int64_t mtimeNs, int64_t ctimeNs) {
  return mtimeNs % 1000000000 == 0 && ctimeNs % 1000000000 == 0 ? kCoarseTickNs : kFineTickNs;
}

// The notes of a million files (a manifest's most) fit: each line is shorter than a manifest's.
constexpr int64_t kMostBytes = int64_t{512} << 20;

// Whether time lies within tick before saved, or after it: no sum that can pass 64 bits.
bool WithinTickOf(int64_t time, int64_t saved, int64_t tick) {
  return static_cast<__int128>(time) + tick > static_cast<__int128>(saved);
}

int64_t Ns(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

bool SeenNow(const std::string& name, PlacedFiles::Seen& seen, uint64_t* device = nullptr) {
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  seen = {static_cast<int64_t>(st.st_size), Ns(st.st_mtim), Ns(st.st_ctim), static_cast<uint64_t>(st.st_ino)};
  if (device != nullptr) *device = static_cast<uint64_t>(st.st_dev);
  return true;
}

}  // namespace

int64_t FileClockNow() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return Ns(now);
}

void PlacedFiles::Load(const std::string& path) {
  m_seen.clear();
  m_savedNs = 0;
  std::string text;
  if (!ReadStateFile(path, kMostBytes, text)) return;
  size_t start = text.find('\n');
  long long saved = 0;
  if (start == std::string::npos || std::sscanf(text.c_str(), "wyn-placed 1 %lld", &saved) != 1 ||
      text.compare(0, std::char_traits<char>::length(kHeader), kHeader) != 0)
    return;
  m_savedNs = saved;
  for (++start; start < text.size();) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) break;  // a last line cut short is not taken
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    long long size = 0, mtime = 0, ctime = 0;
    unsigned long long inode = 0;
    int numbersEnd = -1;
    // One blank ends the numbers; the name is the rest, blanks of its own included.
    if (std::sscanf(line.c_str(), "%lld %lld %lld %llu%n", &size, &mtime, &ctime, &inode, &numbersEnd) != 4 ||
        numbersEnd < 0 || static_cast<size_t>(numbersEnd) + 1 >= line.size() || line[static_cast<size_t>(numbersEnd)] != ' ')
      continue;
    m_seen[line.substr(static_cast<size_t>(numbersEnd) + 1)] = {size, mtime, ctime, inode};
  }
}

bool PlacedFiles::Save(const std::function<bool(const std::string& name)>& keep, const std::string& path) {
  const int64_t now = FileClockNow();
  std::string text = std::string(kHeader) + " " + std::to_string(now) + "\n";
  for (const auto& [name, seen] : m_seen) {
    if (!keep(name)) continue;
    text += std::to_string(seen.size) + " " + std::to_string(seen.mtimeNs) + " " + std::to_string(seen.ctimeNs) + " " +
            std::to_string(seen.inode) + " " + name + "\n";
  }
  if (!WriteFileAtomically(path, text)) return false;
  m_savedNs = now;
  return true;
}

void PlacedFiles::Note(const std::string& name) {
  Seen seen;
  if (SeenNow(name, seen))
    m_seen[name] = seen;
  else
    m_seen.erase(name);
}

void PlacedFiles::NoteIfOlderThan(const std::string& name, int64_t sinceNs) {
  Seen seen;
  if (SeenNow(name, seen) && seen.mtimeNs < sinceNs && seen.ctimeNs < sinceNs)
    m_seen[name] = seen;
  else
    m_seen.erase(name);
}

void PlacedFiles::Forget(const std::string& name) { m_seen.erase(name); }

bool PlacedFiles::Unchanged(const std::string& name) {
  const auto noted = m_seen.find(name);
  if (noted == m_seen.end()) return false;
  const Seen& was = noted->second;
  // Written so close to the notes that a change after them could have left the same times.
  const int64_t tick = TickOf(was.mtimeNs, was.ctimeNs);
  if (WithinTickOf(was.mtimeNs, m_savedNs, tick) || WithinTickOf(was.ctimeNs, m_savedNs, tick)) return false;
  Seen now;
  uint64_t device = 0;
  if (!SeenNow(name, now, &device)) return false;
  if (!KeepsChangeTimes(device, name)) {
    ++m_untrustedFileSystemFiles;
    return false;
  }
  return now.size == was.size && now.mtimeNs == was.mtimeNs && now.ctimeNs == was.ctimeNs && now.inode == was.inode;
}

bool PlacedFiles::KeepsChangeTimes(uint64_t device, const std::string& name) {
  const auto known = m_changeTimesKept.find(device);
  if (known != m_changeTimesKept.end()) return known->second;
  struct statfs fs {};
  const bool kept = ::statfs(name.c_str(), &fs) == 0 && FileSystemKeepsChangeTimes(static_cast<int64_t>(fs.f_type));
  m_changeTimesKept[device] = kept;
  return kept;
}

bool FileSystemKeepsChangeTimes(int64_t type) {
  // statfs's f_type of each (linux/magic.h): ext2/3/4, XFS, Btrfs, tmpfs, ramfs, F2FS, ZFS,
  // overlayfs, bcachefs, JFS, ReiserFS, NILFS2. Not among them: FAT and exFAT (no change time
  // at all), FUSE (exFAT, NTFS-3G and others), NFS and SMB (the server's file system decides).
  static constexpr int64_t kKeeping[] = {0xEF53,     0x58465342, 0x9123683E, 0x01021994, 0x858458F6, 0xF2F52010,
                                         0x2FC12FC1, 0x794C7630, 0xCA451A4E, 0x3153464A, 0x52654973, 0x3434};
  return std::find(std::begin(kKeeping), std::end(kKeeping), type & 0xFFFFFFFF) != std::end(kKeeping);
}

}  // namespace wyn
