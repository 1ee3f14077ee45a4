#include "transfer/RateLimiter.h"

#include <algorithm>
#include <thread>

namespace wyn {

namespace {
// A little slack: short waits are not worth a sleep.
constexpr double kSlackSeconds = 0.002;
// Bytes that come a little late may catch up this much; a longer idle time earns nothing.
constexpr double kCatchUpSeconds = 0.1;
// The longest single sleep: the rate is asked again after it.
constexpr auto kLongestSleep = std::chrono::milliseconds(200);
}  // namespace

RateLimiter::RateLimiter(uint64_t bytesPerSecond) : m_rate([bytesPerSecond] { return bytesPerSecond; }) {}

RateLimiter::RateLimiter(std::function<uint64_t()> rate) : m_rate(std::move(rate)) {}

uint32_t RateLimiter::Take(size_t bytes) {
  const Clock::time_point start = Clock::now();
  std::unique_lock<std::mutex> lock(m_mutex);
  // The time since the debt was last paid down pays for bytes at the rate; an idle time earns
  // no more than a moment's credit. Then the new bytes are owed.
  const auto payDown = [this](double rate) {
    const Clock::time_point now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - m_paidUntil).count();
    m_debt = std::max(m_debt - elapsed * rate, -kCatchUpSeconds * rate);
    m_paidUntil = now;
  };
  payDown(static_cast<double>(m_rate()));
  m_debt += static_cast<double>(bytes);
  for (;;) {
    const double rate = static_cast<double>(m_rate());
    if (rate <= 0) {
      m_debt = 0;  // no cap: nothing is owed
      break;
    }
    payDown(rate);
    const double owed = m_debt / rate;
    if (owed <= kSlackSeconds) break;
    const auto wait = std::min<Clock::duration>(
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(owed)), kLongestSleep);
    lock.unlock();
    std::this_thread::sleep_for(wait);
    lock.lock();
  }
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

}  // namespace wyn
