/*
 * Hands a fixed set of staging paths to threads. Acquire blocks until one is free, and Release
 * returns it and wakes one waiter.
 */
#include "update/StagingPool.h"

#include <cstdio>

#include "platform/AtomicFile.h"
#include "update/Decompress.h"

namespace wyn {

StagingPool::StagingPool(size_t files) {
  const std::string folder = StagingDirectory();
  for (size_t i = 0; i < files; ++i) {
    m_all.push_back(folder.empty() ? std::string(kStagingFile) + "." + std::to_string(i)
                                   : folder + "/part-" + std::to_string(i));
  }
  // Reversed so that back() yields the lowest index first: with 3 files m_free is {2,1,0} and
  // Acquire returns file 0.
  m_free.assign(m_all.rbegin(), m_all.rend());
}

// Removes every path, including any still acquired.
StagingPool::~StagingPool() {
  for (const std::string& path : m_all) std::remove(path.c_str());
}

std::string StagingPool::Acquire() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_freed.wait(lock, [this] { return !m_free.empty(); });
  std::string path = std::move(m_free.back());
  m_free.pop_back();
  return path;
}

void StagingPool::Release(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_free.push_back(path);
  }
  m_freed.notify_one();
}

}  // namespace wyn
