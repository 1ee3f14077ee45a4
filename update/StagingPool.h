#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace wyn {

// The staging files of an update run: a few files, each holding one fetched file until it is
// put in place, then used again for the next. Used again, not made anew: a file system slows
// down when it must find room for thousands of files made and deleted in a row. The files lie
// in the staging folder (or beside _TempData without one) and go with it at the end.
class StagingPool {
 public:
  explicit StagingPool(size_t files);
  ~StagingPool();  // removes the files (the staging folder goes at the end of the run anyway)

  // A staging file nobody uses; waits while all are in use.
  std::string Acquire();
  void Release(const std::string& path);

 private:
  std::mutex m_mutex;
  std::condition_variable m_freed;
  std::vector<std::string> m_free;
  std::vector<std::string> m_all;
};

}  // namespace wyn
