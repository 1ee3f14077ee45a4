#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace wyn {

// What became of each file of the fetch list, for a front end that reports each one (the
// console's --json). Kept only while one listens, and handed over as they come, so the run
// holds no list that grows with the client.
class FileResults {
 public:
  struct Result {
    std::string name;
    std::string result;  // "installed", "patched" or "skipped"
    int64_t bytes = 0;   // the file's listed size
    std::string reason;  // why it was skipped
  };

  void Listen(bool on) { m_listening = on; }
  void Add(std::string name, const char* result, int64_t bytes, std::string reason = {}) {
    if (!m_listening) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_results.push_back({std::move(name), result, bytes, std::move(reason)});
  }
  // The results since the last call, in the order they came.
  std::vector<Result> Take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Result> taken;
    taken.swap(m_results);
    return taken;
  }

 private:
  std::atomic<bool> m_listening{false};
  std::mutex m_mutex;
  std::vector<Result> m_results;
};

}  // namespace wyn
