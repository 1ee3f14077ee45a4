/*
 * Stores the text in launcherState, then raises StatusChanged; a null port only stores it.
 */
#include "state/StatusText.h"

#include "state/LauncherState.h"

namespace wyn {

void SetStatusText(WindowPort* port, const std::string& text) {
  launcherState.statusText.Set(text);
  Notify(port, WindowNotification::StatusChanged);
}

}  // namespace wyn
