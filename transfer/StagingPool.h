#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "transfer/LocalFile.h"

namespace wyn {

// The staging files of an update run: a few files without names, each holding one fetched
// file until it is put in place, then used again for the next. A small file waits in the
// process's own memory (no system call writes or reads it); a larger one on disk, in the
// staging folder (or beside _TempData without one). Used again, not made anew, and never
// named: no file system has to find room for thousands of files made and deleted in a row,
// and a killed run leaves nothing behind.
class StagingPool {
 public:
  // Transfers bounded below this size wait in memory.
  static constexpr int64_t kInMemoryBelow = 1 << 20;

  explicit StagingPool(size_t files);
  ~StagingPool();  // closes the files, which frees them
  StagingPool(const StagingPool&) = delete;
  StagingPool& operator=(const StagingPool&) = delete;

  // A staging file nobody uses, right for a transfer of at most maxBytes (its maxBytes: a
  // transfer that brings more fails); waits while all are in use. Its fd is -1 (and openError
  // says why) when no file could be made.
  const LocalFile& Acquire(int64_t maxBytes);
  // A staging file for a large file's transfer that outlives the run: named in folder (made
  // when missing), it keeps what was fetched when the run ends before the file is whole, and a
  // later run that asks for the same name goes on from its end. An unnamed one when it cannot
  // be made.
  const LocalFile& AcquireKept(int64_t maxBytes, const std::string& folder, const std::string& name);
  // The file is free again; a kept one is closed, and removed with discardKept (its file is in
  // place, or its bytes are of no use).
  void Release(const LocalFile& file, bool discardKept = false);

 private:
  struct Slot {
    std::string held;  // the bytes of memory
    LocalFile memory;
    LocalFile disk;
    LocalFile kept;  // named, while the slot holds one
    std::string keptPath;
    bool busy = false;
  };
  Slot& TakeSlot(std::unique_lock<std::mutex>& lock);
  static void OpenInMemory(Slot& slot);
  static void OpenOnDisk(LocalFile& file);

  std::mutex m_mutex;
  std::condition_variable m_freed;
  std::vector<Slot> m_slots;
};

}  // namespace wyn
