#pragma once

#include <mutex>
#include <string>

namespace wyn {

// A text written by one thread and copied by another: every read gets a whole value,
// never one that is being replaced.
class SharedText {
 public:
  SharedText() = default;
  SharedText(const SharedText&) = delete;
  SharedText& operator=(const SharedText&) = delete;

  void Set(std::string value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_value.swap(value);
  }
  std::string Get() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_value;
  }

 private:
  mutable std::mutex m_mutex;
  std::string m_value;
};

}  // namespace wyn
