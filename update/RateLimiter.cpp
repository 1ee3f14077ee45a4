#include "update/RateLimiter.h"

#include <thread>

namespace wyn {

namespace {
// A little slack: short waits are not worth a sleep.
constexpr auto kSlack = std::chrono::milliseconds(2);
// Bytes that come a little late may catch up this much; a longer idle time earns nothing.
constexpr auto kCatchUp = std::chrono::milliseconds(100);
}  // namespace

RateLimiter::RateLimiter(uint64_t bytesPerSecond) : m_bytesPerSecond(static_cast<double>(bytesPerSecond)) {}

uint32_t RateLimiter::Take(size_t bytes) {
  Clock::time_point until;
  const Clock::time_point now = Clock::now();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A moment's delay (the next bytes arrive just after they were due) may be caught up; an
    // idle time earns nothing beyond that.
    if (m_due < now - kCatchUp) m_due = now - kCatchUp;
    m_due += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bytes / m_bytesPerSecond));
    until = m_due;
  }
  if (until <= now + kSlack) return 0;
  std::this_thread::sleep_until(until);
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - now).count());
}

}  // namespace wyn
