#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace wyn {

// What the player decides about a download while it runs, from any front end: pause it, and
// cap its rate. The transfer engine reads both; a change takes effect within a second.
class PlayerControls {
 public:
  // A paused download ends its transfers (what they fetched is kept) and starts none until it
  // is resumed; the time paused counts neither as a stall nor against the rate floor.
  void SetPaused(bool paused);
  bool Paused() const { return m_paused; }
  // Returns at once when not paused; otherwise when resumed.
  void WaitWhilePaused();

  // The player's cap on the download's rate, in bytes per second: 0 for none, kNotSet when the
  // player has not set one (the publisher's max_rate holds then).
  static constexpr int64_t kNotSet = -1;
  void SetRateCap(int64_t bytesPerSecond) { m_rateCap = bytesPerSecond; }
  int64_t RateCap() const { return m_rateCap; }
  // The publisher's cap (Update.cfg max_rate), in bytes per second, 0 for none.
  void SetPublisherCap(int64_t bytesPerSecond) { m_publisherCap = bytesPerSecond; }
  // The cap that holds: the player's when set, else the publisher's; 0 for none.
  int64_t EffectiveCap() const {
    const int64_t player = m_rateCap;
    return player == kNotSet ? m_publisherCap.load() : player;
  }

  void Reset();

 private:
  std::atomic<bool> m_paused{false};
  std::atomic<int64_t> m_rateCap{kNotSet};
  std::atomic<int64_t> m_publisherCap{0};
  std::mutex m_mutex;
  std::condition_variable m_resumed;
};

extern PlayerControls playerControls;

// The player's cap is remembered for the installation, in the launcher's own state (never in
// the publisher's Update.cfg): .wyn/rate-cap holds "max_rate=KB" (0: no cap).
constexpr const char* kRateCapFile = ".wyn/rate-cap";
// The cap stored, in bytes per second, or PlayerControls::kNotSet.
int64_t LoadPlayerRateCap();
bool StorePlayerRateCap(int64_t bytesPerSecond);

}  // namespace wyn
