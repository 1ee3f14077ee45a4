/*
 * Formats each message into a fixed buffer and turns line feeds into CR LF. It then appends the
 * message, under one mutex, to a stream opened on first use. CloseLog drops the stream, so the
 * next message creates the file again.
 */
#include "manifest/UpdateLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/AtomicFile.h"

namespace wyn {

namespace {
std::mutex logMutex;
FILE* logStream = nullptr;
}  // namespace

void WriteLog(const char* format, ...) {
  char message[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);

  std::string text;
  for (const char* p = message; *p != '\0'; ++p) {
    // A CR already in front of the line feed is kept, so "\r\n" becomes "\r\r\n".
    if (*p == '\n') text += '\r';
    text += *p;
  }

  std::lock_guard<std::mutex> lock(logMutex);
  if (logStream == nullptr) {
    // Made afresh: a link planted in its place is replaced, never written through.
    logStream = CreateFreshFile(kLogFile);
    if (logStream == nullptr) return;
  }
  std::fputs(text.c_str(), logStream);
  std::fflush(logStream);
}

void CloseLog() {
  std::lock_guard<std::mutex> lock(logMutex);
  if (logStream != nullptr) std::fclose(logStream);
  logStream = nullptr;
}

}  // namespace wyn
