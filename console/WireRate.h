#pragma once

#include <cstdint>

namespace wyn {

// The speed of the download as it arrives over the network (the compressed bytes, which
// max_rate caps), over the last seconds; a run over before its speed could be measured gives
// the run's average.
class WireRate {
 public:
  // Bytes per millisecond now; 0 while there is nothing to say yet.
  uint32_t Sample();

 private:
  uint32_t m_since = 0;  // the window: its start, and the bytes received then
  uint32_t m_bytes = 0;
  uint32_t m_rate = 0;   // bytes per millisecond over the last window
};

}  // namespace wyn
