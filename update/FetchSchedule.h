// The download's schedule: which entry of the fetch list goes next, its attempts and retries.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "update/Failure.h"

namespace wyn {

// Which entry of the fetch list is fetched next, by which of the transfers under way, and
// when the run is over. Entries are handed out in fetch-list order; an entry whose fetched
// file could not be put in place comes back first, after the retry pause. Each entry has
// four attempts, counted over every kind of failure; the fourth failure stops the run: no
// new entry is handed out, and that failure is the run's once the work under way has ended. A release that changed under the run stops it too, to start over.
class FetchSchedule {
 public:
  static constexpr int kAttempts = 4;

  FetchSchedule(size_t entries, uint32_t retryPauseMs);

  // The next entry to fetch; waits while only work under way may bring one. False when every
  // entry is handled or the run stops.
  bool Take(size_t& index);
  // The entry is handled (put in place, or left out).
  void Done(size_t index);
  // One more failed attempt of the entry. False when it was its last (the run stops with
  // the failure); true when it may be tried again.
  bool Failed(size_t index, const Failure& failure);
  // A failed attempt of putting the entry in place: it is fetched again after the pause, or,
  // on its last attempt, stops the run.
  void Requeue(size_t index, const Failure& failure);
  // The entry is fetched again after the pause without counting an attempt: nothing about it
  // was the server's fault (a kept part that was not the file after all).
  void FetchAgain(size_t index);
  // The installation cannot be written (a full or read-only disk): the run stops with the
  // failure at once, no attempt of the server's counted; what was fetched of the entry stays kept.
  void StopForLocalFault(size_t index, const Failure& failure);
  // The run stops: the entry is let go without another attempt.
  void Abandon(size_t index);
  // The release the server offers changed under the run: the entry is let go without counting
  // an attempt, nothing more is handed out, and the run starts over once the work under way
  // has ended.
  void Restart(size_t index);
  bool restarting() const;

  // The peer swarm holds these entries: the transfers take one only once the swarm gives it
  // back, or, with lanesTakeOver, once nothing else is left to take (from the front; the
  // swarm hears of it through takenOver, under the schedule's lock).
  void HandToSwarm(const std::vector<bool>& held, bool lanesTakeOver, std::function<void(size_t)> takenOver);
  // The swarm has the entry whole: true when it is still the swarm's, and now under way (put
  // in place next, then Done, Requeue or StopForLocalFault as for a fetched one).
  bool SwarmCompleted(size_t index);
  // The swarm lets the entry go: the transfers fetch it, no attempt counted.
  void GiveBack(size_t index);

  // Waits until nothing is under way any more; the failure that stopped the run (the first),
  // if one did.
  std::optional<Failure> WaitForEnd();
  bool stopping() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Retry {
    size_t index;
    Clock::time_point due;
  };
  void Stop(const Failure& failure);

  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  uint32_t m_retryPauseMs;
  size_t m_next = 0;              // the first entry not yet handed out
  size_t m_open;                  // entries not yet handled
  std::deque<Retry> m_retries;    // entries to fetch again
  std::vector<int> m_failures;    // per entry
  std::optional<Failure> m_stop;  // set when the run stops
  bool m_restart = false;
  std::vector<char> m_swarm;      // per entry: the peer swarm holds it
  bool m_lanesTakeOver = false;
  std::function<void(size_t)> m_takenOver;
  size_t m_active = 0;            // entries handed out and not yet done, failed for good or requeued
};

}  // namespace wyn
