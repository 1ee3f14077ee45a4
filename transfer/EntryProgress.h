#pragma once

#include <algorithm>
#include <cstdint>

namespace wyn {

// How much of one file's listed size the progress display has been given. The share grows
// with the part of the compressed file received (when the server announced its size), never
// goes back when an attempt fails or starts over, and ends at the listed size when the file is
// done. So the run's progress, the sum over its files, only grows, never passes the run's
// total, and reaches it when every file is done.
class EntryProgress {
 public:
  explicit EntryProgress(int64_t listed = 0) : m_listed(std::max<int64_t>(listed, 0)) {}

  // The growth of the share for received bytes out of announced (announced < 0: unknown).
  int64_t Advance(int64_t received, int64_t announced) {
    if (announced <= 0 || received <= 0) return 0;
    const int64_t share = received >= announced ? m_listed
                                                : static_cast<int64_t>(static_cast<double>(m_listed) * received / announced);
    return Raise(share);
  }
  // The rest of the file's listed size: it is done (or counted as done).
  int64_t Complete() { return Raise(m_listed); }

 private:
  int64_t Raise(int64_t share) {
    const int64_t growth = std::max<int64_t>(std::min(share, m_listed) - m_credited, 0);
    m_credited += growth;
    return growth;
  }

  int64_t m_listed;
  int64_t m_credited = 0;
};

}  // namespace wyn
