#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "state/SharedText.h"
#include "state/SkippedFiles.h"

namespace wyn {

// The one process-wide record of an update run. Integer fields are read and written whole
// (atomics); the texts are copied under their own lock. Notifications tell the window which
// fields changed; it reads them when it handles the notification.
struct LauncherState {
  std::atomic<int32_t> incomplete{0};
  std::atomic<int64_t> totalBytes{0};
  std::atomic<int32_t> totalFiles{0};
  // Progress in the manifest's units (the listed sizes of the files): it only grows during a
  // run and reaches totalBytes when every file is done.
  std::atomic<int64_t> bytesDone{0};
  std::atomic<int32_t> filesDone{0};
  SharedText currentFile;
  SharedText statusText;
  SharedText gameProgram;
  std::atomic<uint32_t> bytesReceived{0};  // bytes that crossed the wire: the rates' measure
  std::atomic<uint32_t> elapsedMs{0};
  std::atomic<uint32_t> averageRate{0};
  std::atomic<uint32_t> currentRate{0};
  std::atomic<uint32_t> previousRate{0};
  SharedText webAddr;
  SharedText newsAddr;
  SharedText regsAddr;
  SharedText chrgAddr;
  std::atomic<uint8_t> updatePoint{0};
  std::atomic<int32_t> settingsMissing{0};
  // The files of the run that were not put in place (refused by the server, or names the
  // launcher will not write), so a front end can name them.
  SkippedFiles skippedFiles;

  // Adds one transferred block (bytes read, milliseconds the read took) to bytesReceived and
  // elapsedMs and recomputes the rates, in bytes per millisecond; all arithmetic is unsigned
  // 32-bit.
  void AddTransferSample(uint32_t bytes, uint32_t ms);

  // The update point, kept in the one-byte file Update.dat of the current directory.
  void LoadSettings();
  void SaveSettings(uint8_t value);

  // Back to the values before start-up (every integer 0, every text empty).
  void Reset();
};

extern LauncherState launcherState;

constexpr const char* kSettingsFile = "Update.dat";

}  // namespace wyn
