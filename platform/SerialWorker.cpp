/*
 * Runs submitted jobs one at a time, in order, on its own thread. One mutex and one condition
 * variable cover the queue, the busy flag and the end flag. Drain waits until the queue is empty
 * and no job is running. The destructor lets queued jobs finish before it joins the thread.
 */
#include "platform/SerialWorker.h"

namespace wyn {

SerialWorker::SerialWorker() : m_thread([this] { Run(); }) {}

SerialWorker::~SerialWorker() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ending = true;
  }
  m_changed.notify_all();
  m_thread.join();
}

void SerialWorker::Submit(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_jobs.push_back(std::move(job));
  }
  m_changed.notify_all();
}

void SerialWorker::Drain() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [this] { return m_jobs.empty() && !m_busy; });
}

void SerialWorker::Run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [this] { return m_ending || !m_jobs.empty(); });
    // When ending with jobs still queued, the loop goes on, so every job submitted before
    // destruction runs.
    if (m_jobs.empty()) return;  // ending, and nothing left
    std::function<void()> job = std::move(m_jobs.front());
    m_jobs.pop_front();
    m_busy = true;
    // The lock is released during the job so that Submit, even from inside the job, can queue
    // more.
    lock.unlock();
    job();
    lock.lock();
    m_busy = false;
    // This wakes Drain, which waits for the queue to be empty and m_busy to be false.
    m_changed.notify_all();
  }
}

}  // namespace wyn
