#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace wyn {

// Holds the transfers of a run, all together, to a rate: each delivery of bytes waits until
// the bytes delivered so far fit the rate. A transfer waiting here receives nothing meanwhile,
// so its server slows down to the same pace.
class RateLimiter {
 public:
  explicit RateLimiter(uint64_t bytesPerSecond);

  // Counts bytes just received and waits as long as they are ahead of the rate. Returns the
  // milliseconds waited (time the transfer was held, not time the server was late).
  uint32_t Take(size_t bytes);

 private:
  using Clock = std::chrono::steady_clock;
  std::mutex m_mutex;
  double m_bytesPerSecond;
  Clock::time_point m_due{};  // when the bytes taken so far are due at the rate
};

}  // namespace wyn
