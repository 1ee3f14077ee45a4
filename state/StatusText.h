#pragma once

#include <string>

#include "state/WindowPort.h"

namespace wyn {

// Assigns the status line and raises StatusChanged.
void SetStatusText(WindowPort* port, const std::string& text);

}  // namespace wyn
