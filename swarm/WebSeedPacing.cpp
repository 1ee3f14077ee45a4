#include "swarm/WebSeedPacing.h"

#include <algorithm>

namespace wyn {

bool WebSeedPacing::Next(const Look& look) {
  if (!m_started) {
    m_started = true;
    m_startMs = m_changedMs = m_lastMs = look.atMs;
    m_startRemaining = look.remaining;
  }
  (m_asking ? m_askedMs : m_pausedMs) += look.atMs - m_lastMs;
  m_lastMs = look.atMs;
  m_window.push_back({look.atMs, look.fromPeers, look.fromMirrors, m_asking});
  while (m_window.size() > 1 && look.atMs - m_window[1].atMs >= kWindowMs) m_window.pop_front();
  // Each sample holds what came since the one before it: the window spans from its first.
  const int64_t spanMs = look.atMs - m_window.front().atMs;
  if (spanMs < kWindowMs / 2) return m_asking;
  int64_t peers = 0, mirrors = 0;
  bool askedThroughout = true;
  for (size_t k = 1; k < m_window.size(); ++k) {
    peers += m_window[k].fromPeers;
    mirrors += m_window[k].fromMirrors;
    askedThroughout = askedThroughout && m_window[k].asking;
  }
  const int64_t peerRate = peers * 1000 / spanMs;
  if (askedThroughout && spanMs >= kWindowMs) {
    m_recentMirrorRate = mirrors * 1000 / spanMs;
    // Asked again to be measured, and no faster than before: asked so the less often.
    if (m_remeasuring && m_recentMirrorRate * 4 <= m_mirrorRate * 5) m_remeasureMs = std::min(m_remeasureMs * 2, kRemeasureMs * 8);
    m_remeasuring = false;
    m_mirrorRate = std::max(m_mirrorRate, m_recentMirrorRate);
    m_measuredMs = look.atMs;
  }
  if (m_mirrorRate <= 0) return m_asking;  // what a mirror brings is not known yet

  // When the mirror alone would have finished, had it been asked from the start at the best
  // rate it gave; and whether it could still finish by then from here at the rate it gave last
  // (a mirror that slowed down needs longer), with room for its connection to start again.
  const int64_t aloneEndMs = m_startMs + m_startRemaining * 1000 / m_mirrorRate;
  // With a band between the two, so that the mirrors are not asked and left alone every look.
  const int64_t mirrorNeedsMs = look.remaining * 1000 / std::max<int64_t>(m_recentMirrorRate, 1);
  const int64_t leftMs = aloneEndMs - look.atMs;
  const bool wellInTime = mirrorNeedsMs * 100 <= leftMs * 70;
  const bool late = mirrorNeedsMs * 100 > leftMs * 85;
  bool ask = m_asking;
  if (m_asking) {
    // Left alone only once it was measured since it was asked again (a second to get going).
    const bool measured = m_measuredMs - m_changedMs >= kWindowMs + kDwellMs;
    ask = !(measured && peerRate > 0 && (peerRate >= m_mirrorRate || wellInTime));
  } else {
    const bool peersStopped = peerRate == 0;
    const bool dwelt = look.atMs - m_changedMs >= kDwellMs;
    // A mirror seen slow (a busy machine, a slow start) may be faster now: asked again after a
    // while, unless peers bring far more than it ever did.
    const bool stale = look.atMs - m_measuredMs >= m_remeasureMs && peerRate < 3 * m_mirrorRate;
    ask = peersStopped || stale || (dwelt && late && peerRate < m_mirrorRate);
    m_remeasuring = ask && stale && !peersStopped;
  }
  if (ask != m_asking) {
    m_asking = ask;
    m_changedMs = look.atMs;
  }
  return m_asking;
}

}  // namespace wyn
