// When the swarm asks the mirrors (its web seeds) for pieces. A mirror's bytes are the
// publisher's to pay; other players' are free. The mirrors are left alone while other players
// bring this player's files at least as fast as a mirror does, or while they would still bring
// them in time: the mirror alone could then still finish by when it would have finished had it
// been asked from the start. Nothing here waits on peers beyond that time.
#pragma once

#include <cstdint>
#include <deque>

namespace wyn {

class WebSeedPacing {
 public:
  struct Look {
    int64_t atMs = 0;         // a steady clock, in milliseconds
    int64_t remaining = 0;    // bytes the swarm still has to bring
    int64_t fromPeers = 0;    // payload since the last look
    int64_t fromMirrors = 0;
  };

  // Whether the mirrors are to be asked until the next look.
  bool Next(const Look& look);
  bool Asking() const { return m_asking; }
  // How long the mirrors were asked and left alone, in milliseconds.
  int64_t AskedMs() const { return m_askedMs; }
  int64_t PausedMs() const { return m_pausedMs; }

  static constexpr int64_t kWindowMs = 2000;  // rates are measured over this long
  static constexpr int64_t kDwellMs = 1000;   // the least time left alone, but when peers stop
  static constexpr int64_t kRemeasureMs = 10000;  // left alone this long, a mirror is measured again
                                                  // (then twice as long each time it was no faster)

 private:
  struct Sample {
    int64_t atMs, fromPeers, fromMirrors;
    bool asking;
  };
  std::deque<Sample> m_window;
  bool m_asking = true;
  bool m_started = false;
  int64_t m_startMs = 0, m_startRemaining = 0, m_changedMs = 0, m_lastMs = 0;
  int64_t m_mirrorRate = 0;        // the best a mirror was seen to bring this player, bytes a second
  int64_t m_recentMirrorRate = 0;  // what it brought over the last window it was asked throughout
  int64_t m_measuredMs = 0;        // when that window ended
  int64_t m_remeasureMs = kRemeasureMs;
  bool m_remeasuring = false;      // asked again only to be measured
  int64_t m_askedMs = 0, m_pausedMs = 0;
};

}  // namespace wyn
