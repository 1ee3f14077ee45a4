/*
 * Worker threads take list indexes in order under one mutex, digest each file with the lock
 * released, and store the result in slot index % window. Next waits on the same condition variable
 * for the slot of the next index to hand, empties it, and wakes the workers, which may then start
 * the file one window further on.
 */
#include "manifest/OrderedDigests.h"

#include <algorithm>
#include <cstring>

namespace wyn {

OrderedDigests::OrderedDigests(std::vector<std::string> paths, unsigned threads) : m_paths(std::move(paths)) {
  // Zero means one thread per core, at least one. No more threads than paths are kept, with a
  // floor of one: 8 cores and 3 paths give 3 threads and a window of 12.
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads = static_cast<unsigned>(std::min<size_t>(threads, std::max<size_t>(m_paths.size(), 1)));
  m_window = 4 * static_cast<size_t>(threads);
  m_slots.resize(m_window);
  for (unsigned i = 0; i < threads; ++i) m_threads.emplace_back([this] { Work(); });
}

OrderedDigests::~OrderedDigests() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ending = true;
  }
  m_changed.notify_all();
  for (std::thread& t : m_threads) t.join();
}

void OrderedDigests::Work() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [this] {
      // File i starts only when i < m_nextToHand + window, so its slot's earlier file, i - window,
      // has already been handed out and emptied.
      return m_ending || (m_nextToStart < m_paths.size() && m_nextToStart < m_nextToHand + m_window);
    });
    if (m_ending) return;
    const size_t index = m_nextToStart++;
    lock.unlock();
    Slot result;
    result.readable = GetFileDigest(m_paths[index], result.text);
    result.ready = true;
    lock.lock();
    m_slots[index % m_window] = result;
    m_changed.notify_all();
  }
}

// Call at most once per path: past the list's end no worker fills the slot, and the wait never
// ends.
bool OrderedDigests::Next(char (&text)[kDigestTextSize]) {
  std::unique_lock<std::mutex> lock(m_mutex);
  Slot& slot = m_slots[m_nextToHand % m_window];
  m_changed.wait(lock, [&slot] { return slot.ready; });
  std::memcpy(text, slot.text, kDigestTextSize);
  const bool readable = slot.readable;
  // Clearing ready makes the slot wait again for the file one window later.
  slot = Slot{};
  ++m_nextToHand;
  lock.unlock();
  m_changed.notify_all();
  return readable;
}

}  // namespace wyn
