#pragma once

namespace wyn {

// Every fixed exit code of the launcher leaves through here, at once and without unwinding.
// Tests install a handler to observe the code; the handler must not return normally
// (it may throw), otherwise the process ends anyway. The process ends once, with the first
// code asked for: another thread that asks for an exit meanwhile waits for the end.
[[noreturn]] void ExitProcess(int code);

// Runs once when the process ends through ExitProcess, before the handler: tidying that a
// process end without unwinding would skip (nothing a kill could not leave behind, too).
using ExitCleanup = void (*)();
void SetExitCleanup(ExitCleanup cleanup);

using ExitHandler = void (*)(int code);
// Returns the previous handler. nullptr restores the real exit.
ExitHandler SetExitHandler(ExitHandler handler);

}  // namespace wyn
