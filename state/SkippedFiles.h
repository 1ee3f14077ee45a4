#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace wyn {

// The files an update run left out, each with the reason, in the order they were met.
class SkippedFiles {
 public:
  struct File {
    std::string name;
    std::string reason;
  };

  void Add(std::string name, std::string reason) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_files.push_back({std::move(name), std::move(reason)});
  }
  std::vector<File> Get() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_files;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_files.clear();
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<File> m_files;
};

}  // namespace wyn
