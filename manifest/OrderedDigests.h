#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "manifest/FileDigest.h"

namespace wyn {

// The digests of a list of files, worked out on every core and handed out in list order.
// The threads work at most a window of files ahead of the one handed out last, so memory
// stays bounded however long the list (each file is read through a fixed buffer).
class OrderedDigests {
 public:
  explicit OrderedDigests(std::vector<std::string> paths, unsigned threads = 0);
  ~OrderedDigests();
  OrderedDigests(const OrderedDigests&) = delete;
  OrderedDigests& operator=(const OrderedDigests&) = delete;

  // The digest of the next file of the list (false when it cannot be opened), waiting for it
  // when it is not ready yet.
  bool Next(char (&text)[kDigestTextSize]);

 private:
  struct Slot {
    bool ready = false;
    bool readable = false;
    char text[kDigestTextSize] = {};
  };
  void Work();

  std::vector<std::string> m_paths;
  size_t m_window;
  std::vector<Slot> m_slots;  // file i in slot i % window
  std::mutex m_mutex;
  std::condition_variable m_changed;
  size_t m_nextToStart = 0;
  size_t m_nextToHand = 0;
  bool m_ending = false;
  std::vector<std::thread> m_threads;
};

}  // namespace wyn
