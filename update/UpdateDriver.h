// The update run from start to end, as the worker thread runs it.
#pragma once

#include <cstdint>
#include <functional>

#include "state/WindowPort.h"

namespace wyn {

// The update worker's procedure: one whole update run. Returns 0 after a normal run (and
// after the closed-update-point message), 1 when the internet session could not be created.
// Ends the process with 2, 3, 5 or 6 where a stage gives up. UpdateFinished is raised only
// when the run got to its end.
// With seedUntil, a run that ends with the release installed goes on to share all of it with
// other players until seedUntil returns true (asked every 200 ms with the players connected
// and the bytes sent); without, what the run's swarm has whole is shared on until StopSharing
// (or the process's end: the window shares while it is open, and the game's start ends it).
uint32_t UpdateThreadProc(WindowPort* window, const std::function<bool(int peers, int64_t sent)>& seedUntil = {});
void StopSharing();

}  // namespace wyn
