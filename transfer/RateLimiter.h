#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace wyn {

// Holds the transfers of a run, all together, to a rate: each delivery of bytes waits until
// the bytes delivered so far fit the rate. A transfer waiting here receives nothing meanwhile,
// so its server slows down to the same pace. The rate is asked of its source as the limiter
// goes, so that a change (the player's, from the window) holds within a fraction of a second.
class RateLimiter {
 public:
  // A fixed rate, in bytes per second.
  explicit RateLimiter(uint64_t bytesPerSecond);
  // The rate its source says, in bytes per second, 0 for none.
  explicit RateLimiter(std::function<uint64_t()> rate);

  // Counts bytes just received and waits as long as they are ahead of the rate. Returns the
  // milliseconds waited (time the transfer was held, not time the server was late).
  uint32_t Take(size_t bytes);

 private:
  using Clock = std::chrono::steady_clock;
  std::mutex m_mutex;
  std::function<uint64_t()> m_rate;
  double m_debt = 0;        // bytes received that the rate has not yet paid for (less: credit)
  Clock::time_point m_paidUntil{};
};

}  // namespace wyn
