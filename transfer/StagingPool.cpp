#include "transfer/StagingPool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/AtomicFile.h"
#include "platform/OwnDirectory.h"
#include "platform/StateFile.h"

namespace wyn {

namespace {

// An unnamed file on disk in dir; a named one that is unlinked at once where the file system
// cannot make unnamed ones.
int OpenUnnamed(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::string path = dir + "/.wyn-tmp-staging-XXXXXX";
  const int named = ::mkostemp(path.data(), O_CLOEXEC);
  if (named >= 0) ::unlink(path.c_str());
  return named;
}

// A kept part, made when missing: a file of our own only. A link planted in its place is never
// followed, and anything else there (a folder, a FIFO) is named and taken as missing: it goes,
// and the part starts afresh.
int OpenKeptPart(const std::string& path) {
  std::string why;
  const int kept = OpenStateFile(path, &why);
  if (kept >= 0) ::close(kept);
  if (!why.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
}

}  // namespace

StagingPool::StagingPool(size_t files) : m_slots(files) {}

StagingPool::~StagingPool() {
  for (Slot& slot : m_slots) {
    for (LocalFile* file : {&slot.memory, &slot.disk, &slot.kept}) {
      if (file->fd >= 0) ::close(file->fd);
    }
  }
}

void StagingPool::OpenInMemory(Slot& slot) {
  slot.memory.memory = &slot.held;
  slot.memory.name = "a staging file in memory";
}

void StagingPool::OpenOnDisk(LocalFile& file) {
  if (file.fd >= 0) return;
  const std::string folder = StagingDirectory();
  file.fd = OpenUnnamed(folder.empty() ? "." : folder);
  file.openError = file.fd < 0 ? errno : 0;
  file.name = "a staging file in " + (folder.empty() ? std::string("the installation") : folder);
}

StagingPool::Slot& StagingPool::TakeSlot(std::unique_lock<std::mutex>& lock) {
  Slot* slot = nullptr;
  m_freed.wait(lock, [this, &slot] {
    for (Slot& s : m_slots) {
      if (!s.busy) {
        slot = &s;
        return true;
      }
    }
    return false;
  });
  slot->busy = true;
  return *slot;
}

const LocalFile& StagingPool::AcquireKept(int64_t maxBytes, const std::string& folder, const std::string& name) {
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    Slot& slot = TakeSlot(lock);
    const std::string path = folder + "/" + name;
    const int fd = EnsureRealDirectory(kOwnDirectory) && EnsureRealDirectory(folder) ? OpenKeptPart(path) : -1;
    if (fd >= 0) {
      slot.kept.fd = fd;
      slot.kept.name = "a staging file in " + folder;
      slot.kept.openError = 0;
      slot.kept.maxBytes = maxBytes;
      slot.kept.kept = true;
      slot.keptPath = path;
      return slot.kept;
    }
    slot.busy = false;
  }
  return Acquire(maxBytes);
}

const LocalFile& StagingPool::Acquire(int64_t maxBytes) {
  std::unique_lock<std::mutex> lock(m_mutex);
  Slot* slot = &TakeSlot(lock);
  LocalFile* file = &slot->disk;
  if (maxBytes < kInMemoryBelow) {
    OpenInMemory(*slot);
    file = &slot->memory;
  } else {
    OpenOnDisk(slot->disk);
  }
  file->maxBytes = maxBytes;
  return *file;
}

void StagingPool::Release(const LocalFile& file, bool discardKept) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Slot& s : m_slots) {
      if (&s.kept == &file) {
        ::close(s.kept.fd);
        s.kept.fd = -1;
        if (discardKept) ::unlink(s.keptPath.c_str());
        s.keptPath.clear();
      }
      if (&s.memory == &file || &s.disk == &file || &s.kept == &file) s.busy = false;
    }
  }
  m_freed.notify_one();
}

}  // namespace wyn
