// The update run from start to end, as the worker thread runs it.
#pragma once

#include <cstdint>

#include "state/WindowPort.h"

namespace wyn {

// The update worker's procedure: one whole update run. Returns 0 after a normal run (and
// after the closed-update-point message), 1 when the internet session could not be created.
// Ends the process with 2, 3, 5 or 6 where a stage gives up. UpdateFinished is raised only
// when the run got to its end.
uint32_t UpdateThreadProc(WindowPort* window);

}  // namespace wyn
