// The download's schedule: which entry of the fetch list goes next, its attempts and retries.
#include "update/FetchSchedule.h"

namespace wyn {

FetchSchedule::FetchSchedule(size_t entries, uint32_t retryPauseMs)
    : m_retryPauseMs(retryPauseMs), m_open(entries), m_failures(entries, 0) {}

bool FetchSchedule::Take(size_t& index) {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    if (m_stop || m_restart) return false;
    if (!m_retries.empty() && m_retries.front().due <= Clock::now()) {
      index = m_retries.front().index;
      m_retries.pop_front();
      ++m_active;
      return true;
    }
    if (m_next < m_failures.size()) {
      index = m_next++;
      ++m_active;
      return true;
    }
    if (m_open == 0) return false;
    if (m_retries.empty()) {
      m_changed.wait(lock);
    } else {
      m_changed.wait_until(lock, m_retries.front().due);
    }
  }
}

void FetchSchedule::Done(size_t) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_open;
    --m_active;
  }
  m_changed.notify_all();
}

void FetchSchedule::Stop(const Failure& failure) {
  if (!m_stop) m_stop = failure;
}

bool FetchSchedule::Failed(size_t index, const Failure& failure) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (++m_failures[index] < kAttempts) return true;
  Stop(failure);
  --m_active;
  m_changed.notify_all();
  return false;
}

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
