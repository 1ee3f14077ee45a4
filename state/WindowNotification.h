#pragma once

#include <cstdint>

namespace wyn {

// Events from the worker threads to the windows. The values are fixed: on a message-based
// platform the event is message 1024 + n.
enum class WindowNotification : uint32_t {
  SpeedTimerStart = 1,
  ProgressChanged = 2,
  FileChanged = 3,
  RateChanged = 4,
  FileCountChanged = 5,
  SpeedTimerEnd = 6,
  StatusChanged = 7,
  UpdateFinished = 8,
  ConfigLoaded = 9,
  VerifyStart = 10,
  VerifyDone = 11,
};

constexpr uint32_t kFirstWindowMessage = 1024;

constexpr uint32_t MessageNumber(WindowNotification n) {
  return kFirstWindowMessage + static_cast<uint32_t>(n);
}

const char* NotificationName(WindowNotification n);

}  // namespace wyn
