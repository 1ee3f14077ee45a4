#include "console/WireRate.h"

#include "platform/TickCount.h"
#include "state/LauncherState.h"

namespace wyn {

namespace {
constexpr uint32_t kWindowMs = 2000;   // the speed is that of the last seconds
constexpr uint32_t kMinimumMs = 250;   // too short a time says nothing of a speed
}  // namespace

uint32_t WireRate::Sample() {
  const uint32_t now = GetTickCount();
  const uint32_t received = launcherState.bytesReceived;
  if (m_since == 0) {
    m_since = now;
    m_bytes = received;
  } else if (now - m_since >= kMinimumMs) {
    m_rate = (received - m_bytes) / (now - m_since);
    if (now - m_since >= kWindowMs) {
      m_since = now;
      m_bytes = received;
    }
  }
  const int64_t total = launcherState.totalBytes;
  if (m_rate == 0 && total > 0 && launcherState.bytesDone >= total) return launcherState.averageRate;
  return m_rate;
}

}  // namespace wyn
