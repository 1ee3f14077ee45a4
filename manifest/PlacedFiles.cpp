#include "manifest/PlacedFiles.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>

#include "platform/AtomicFile.h"
#include "platform/FileText.h"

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

int64_t Ns(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

bool SeenNow(const std::string& name, PlacedFiles::Seen& seen) {
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  seen = {static_cast<int64_t>(st.st_size), Ns(st.st_mtim), Ns(st.st_ctim), static_cast<uint64_t>(st.st_ino)};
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
  const std::string text = ReadFileText(path);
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
    int nameAt = -1;
    if (std::sscanf(line.c_str(), "%lld %lld %lld %llu %n", &size, &mtime, &ctime, &inode, &nameAt) != 4 || nameAt < 0 ||
        static_cast<size_t>(nameAt) >= line.size())
      continue;
    m_seen[line.substr(static_cast<size_t>(nameAt))] = {size, mtime, ctime, inode};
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

bool PlacedFiles::Unchanged(const std::string& name) const {
  const auto noted = m_seen.find(name);
  if (noted == m_seen.end()) return false;
  const Seen& was = noted->second;
  // Written so close to the notes that a change after them could have left the same times.
  const int64_t tick = TickOf(was.mtimeNs, was.ctimeNs);
  if (was.mtimeNs + tick > m_savedNs || was.ctimeNs + tick > m_savedNs) return false;
  Seen now;
  return SeenNow(name, now) && now.size == was.size && now.mtimeNs == was.mtimeNs && now.ctimeNs == was.ctimeNs &&
         now.inode == was.inode;
}

}  // namespace wyn
