#pragma once

namespace wyn {

constexpr const char* kLogFile = "ulog.txt";

// Appends one printf-formatted message to ulog.txt in the current directory. The first
// message of a process creates the file afresh; every message is flushed at once. Line feeds
// are written as CR LF. A message is cut at 2047 characters. Failures are silent: a message
// that cannot be written is lost and the next one tries to create the file again.
void WriteLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Closes the log; the next message starts a new ulog.txt (used between runs in one process).
void CloseLog();

}  // namespace wyn
