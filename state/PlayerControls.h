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
  void SetRateCap(int64_t bytesPerSecond) { m_rateCap.player = bytesPerSecond; }
  int64_t RateCap() const { return m_rateCap.player; }
  // The publisher's cap (Update.cfg max_rate), in bytes per second, 0 for none.
  void SetPublisherCap(int64_t bytesPerSecond) { m_rateCap.publisher = bytesPerSecond; }
  // The cap that holds: the player's when set, else the publisher's; 0 for none.
  int64_t EffectiveCap() const { return m_rateCap.Holding(); }

  // Sharing with other players, the player's choice: kNotSet when not made (Update.cfg's peers
  // and upload_rate hold), kSharingOff for none, else the cap on what is sent to them, in bytes
  // per second (0: none).
  static constexpr int64_t kSharingOff = -2;
  void SetSharing(int64_t choice) { m_sharing.player = choice; }
  int64_t Sharing() const { return m_sharing.player; }
  // The publisher's (Update.cfg): kSharingOff or an upload cap.
  void SetPublisherSharing(int64_t choice) { m_sharing.publisher = choice; }
  // The sharing that holds: the player's when made, else the publisher's.
  int64_t EffectiveSharing() const { return m_sharing.Holding(); }

  void Reset();

 private:
  std::atomic<bool> m_paused{false};
  // A setting the player may choose over the publisher's.
  struct Choice {
    std::atomic<int64_t> player{kNotSet};
    std::atomic<int64_t> publisher;
    int64_t Holding() const {
      const int64_t chosen = player;
      return chosen == kNotSet ? publisher.load() : chosen;
    }
  };
  Choice m_rateCap{kNotSet, 0};
  Choice m_sharing{kNotSet, kSharingOff};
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

// The player's choice of sharing, remembered the same way: .wyn/sharing holds "peers=0", or
// "upload_rate=KB" (0: no cap).
constexpr const char* kSharingFile = ".wyn/sharing";
// The choice stored, or PlayerControls::kNotSet.
int64_t LoadPlayerSharing();
bool StorePlayerSharing(int64_t choice);

}  // namespace wyn
