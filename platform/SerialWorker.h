#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace wyn {

// A thread that runs the jobs given to it one after the other, in the order given.
class SerialWorker {
 public:
  SerialWorker();
  ~SerialWorker();  // finishes every job given, then ends the thread
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  void Submit(std::function<void()> job);
  // Waits until every job given so far has run.
  void Drain();

 private:
  void Run();

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<std::function<void()>> m_jobs;
  bool m_busy = false;
  bool m_ending = false;
  std::thread m_thread;
};

}  // namespace wyn
