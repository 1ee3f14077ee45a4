/*
 * Maps each WindowNotification to its enumerator's name as a static string.
 */
#include "state/WindowNotification.h"

namespace wyn {

const char* NotificationName(WindowNotification n) {
  switch (n) {
    case WindowNotification::SpeedTimerStart: return "SpeedTimerStart";
    case WindowNotification::ProgressChanged: return "ProgressChanged";
    case WindowNotification::FileChanged: return "FileChanged";
    case WindowNotification::RateChanged: return "RateChanged";
    case WindowNotification::FileCountChanged: return "FileCountChanged";
    case WindowNotification::SpeedTimerEnd: return "SpeedTimerEnd";
    case WindowNotification::StatusChanged: return "StatusChanged";
    case WindowNotification::UpdateFinished: return "UpdateFinished";
    case WindowNotification::ConfigLoaded: return "ConfigLoaded";
    case WindowNotification::VerifyStart: return "VerifyStart";
    case WindowNotification::VerifyDone: return "VerifyDone";
  }
  // Reached only for a value outside the eleven enumerators, such as
  // static_cast<WindowNotification>(0), since every named value returns inside the switch.
  return "?";
}

}  // namespace wyn
