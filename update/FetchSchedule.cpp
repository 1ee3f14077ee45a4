// The download's schedule: which entry of the fetch list goes next, its attempts and retries.
#include "update/FetchSchedule.h"

#include <algorithm>

namespace wyn {

// Every entry starts open with no failures; an empty m_swarm means the swarm holds nothing until
// HandToSwarm fills it.
FetchSchedule::FetchSchedule(size_t entries, uint32_t retryPauseMs)
    : m_retryPauseMs(retryPauseMs), m_open(entries), m_failures(entries, 0) {}

// Tries in order: a retry whose pause is over, then the next fresh entry the swarm does not hold,
// then (with lanesTakeOver) a swarm-held entry from the front. Otherwise it waits for a change, or
// until the earliest retry is due, and checks again.
bool FetchSchedule::Take(size_t& index) {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    if (m_stop || m_restart) return false;
    // Retries queue with equal pauses, so the front is always the earliest due; GiveBack puts its
    // entry in front, due at once.
    if (!m_retries.empty() && m_retries.front().due <= Clock::now()) {
      index = m_retries.front().index;
      m_retries.pop_front();
      ++m_active;
      return true;
    }
    while (m_next < m_failures.size() && !m_swarm.empty() && m_swarm[m_next]) ++m_next;
    if (m_next < m_failures.size()) {
      index = m_next++;
      ++m_active;
      return true;
    }
    // Nothing else is left: the swarm's files from the front, which it fetches last.
    if (m_lanesTakeOver) {
      const auto held = std::find(m_swarm.begin(), m_swarm.end(), 1);
      if (held != m_swarm.end()) {
        *held = 0;
        index = static_cast<size_t>(held - m_swarm.begin());
        // Runs under the schedule's lock, so the callback must not call back into the schedule.
        if (m_takenOver) m_takenOver(index);
        ++m_active;
        return true;
      }
    }
    // Every entry is handled, so nothing more can come.
    if (m_open == 0) return false;
    if (m_retries.empty()) {
      m_changed.wait(lock);
    } else {
      m_changed.wait_until(lock, m_retries.front().due);
    }
  }
}

// Wakes both Take's waiters and WaitForEnd, which ends once m_active and m_open reach zero.
void FetchSchedule::Done(size_t) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_open;
    --m_active;
  }
  m_changed.notify_all();
}

// Keeps the first failure only; every caller already holds the mutex.
void FetchSchedule::Stop(const Failure& failure) {
  if (!m_stop) m_stop = failure;
}

// On true the entry stays under way with its caller, which tries it again itself. With kAttempts
// 4, failures one to three return true, and the fourth stops the run and releases the entry.
bool FetchSchedule::Failed(size_t index, const Failure& failure) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (++m_failures[index] < kAttempts) return true;
  Stop(failure);
  --m_active;
  m_changed.notify_all();
  return false;
}

// Unlike Failed, this always releases the entry and leaves the retry to Take after the pause.
void FetchSchedule::Requeue(size_t index, const Failure& failure) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_active;
    if (++m_failures[index] < kAttempts) {
      m_retries.push_back({index, Clock::now() + std::chrono::milliseconds(m_retryPauseMs)});
    } else {
      Stop(failure);
    }
  }
  m_changed.notify_all();
}

void FetchSchedule::FetchAgain(size_t index) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_active;
    m_retries.push_back({index, Clock::now() + std::chrono::milliseconds(m_retryPauseMs)});
  }
  m_changed.notify_all();
}

void FetchSchedule::StopForLocalFault(size_t, const Failure& failure) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    Stop(failure);
    --m_active;
  }
  m_changed.notify_all();
}

// A restart does not set m_stop, so WaitForEnd returns no failure for it.
void FetchSchedule::Restart(size_t) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_restart = true;
    --m_active;
  }
  m_changed.notify_all();
}

bool FetchSchedule::restarting() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_restart;
}

void FetchSchedule::Abandon(size_t) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_active;
  }
  m_changed.notify_all();
}

// A held list shorter than the fetch list leaves the rest unheld; extra flags are ignored.
void FetchSchedule::HandToSwarm(const std::vector<bool>& held, bool lanesTakeOver, std::function<void(size_t)> takenOver) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_swarm.assign(m_failures.size(), 0);
  for (size_t k = 0; k < held.size() && k < m_swarm.size(); ++k) m_swarm[k] = held[k] ? 1 : 0;
  m_lanesTakeOver = lanesTakeOver;
  m_takenOver = std::move(takenOver);
}

// Counting it active makes WaitForEnd wait until it has been put in place.
bool FetchSchedule::SwarmCompleted(size_t index) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (index >= m_swarm.size() || !m_swarm[index] || m_stop || m_restart) return false;
  m_swarm[index] = 0;
  ++m_active;
  return true;
}

void FetchSchedule::GiveBack(size_t index) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (index >= m_swarm.size() || !m_swarm[index]) return;
    m_swarm[index] = 0;
    m_retries.push_front({index, Clock::now()});
  }
  m_changed.notify_all();
}

// Returns empty after a restart or after every entry was handled.
std::optional<Failure> FetchSchedule::WaitForEnd() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [this] { return m_active == 0 && (m_stop || m_restart || m_open == 0); });
  return m_stop;
}

bool FetchSchedule::stopping() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_stop.has_value() || m_restart;
}

}  // namespace wyn
