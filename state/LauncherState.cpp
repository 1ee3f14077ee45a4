/*
 * Holds the process-wide update state, updates the transfer rates from each block, keeps the
 * update point in a one-byte file, and resets everything for a new run. Rates are kept in bytes
 * per millisecond.
 */
#include "state/LauncherState.h"

#include <cstdio>
#include <mutex>

#include "platform/AtomicFile.h"

namespace wyn {

LauncherState launcherState;

void LauncherState::AddTransferSample(uint32_t bytes, uint32_t ms) {
  // Several transfers may report at once; each sample is taken whole.
  static std::mutex sampleMutex;
  std::lock_guard<std::mutex> lock(sampleMutex);
  // fetch_add returns the old total, so adding bytes gives the new total. Both sums wrap at 32
  // bits.
  const uint32_t done = bytesReceived.fetch_add(bytes) + bytes;
  const uint32_t elapsed = elapsedMs.fetch_add(ms) + ms;
  // The average stays 0 until some time has been counted.
  const uint32_t average = elapsed != 0 ? done / elapsed : 0;
  averageRate = average;
  if (ms != 0) {
    uint32_t rate = bytes / ms;
    const uint32_t previous = previousRate;
    // A faster block is taken over at once; a slower one only halves the distance.
    if (rate < previous) rate = (rate + previous) >> 1;
    currentRate = rate;
    previousRate = rate;
  } else if (previousRate != 0) {
    currentRate = previousRate.load();
  } else {
    currentRate = average;
    previousRate = average;
  }
}

void LauncherState::LoadSettings() {
  // A missing file is only flagged, and updatePoint keeps its value.
  if (!FileExists(kSettingsFile)) {
    settingsMissing = 1;
    return;
  }
  uint8_t value = 1;
  if (FILE* file = std::fopen(kSettingsFile, "rb")) {
    const int byte = std::fgetc(file);
    // Only 1 or 2 are taken. An empty file, any other byte, or a failed open gives 1.
    if (byte == 1 || byte == 2) value = static_cast<uint8_t>(byte);
    std::fclose(file);
  }
  updatePoint = value;
  settingsMissing = 0;
}

void LauncherState::SaveSettings(uint8_t value) {
  updatePoint = value;
  const char byte = static_cast<char>(value);
  WriteFileAtomically(kSettingsFile, std::string_view(&byte, 1));  // a failure is not reported
  settingsMissing = 0;
}

void LauncherState::Reset() {
  for (auto* field : {&incomplete, &totalFiles, &filesDone, &settingsMissing}) *field = 0;
  totalBytes = 0;
  bytesDone = 0;
  for (auto* field : {&bytesReceived, &elapsedMs, &averageRate, &currentRate, &previousRate}) *field = 0;
  skippedFiles.Clear();
  for (auto* text : {&currentFile, &statusText, &gameProgram, &webAddr, &newsAddr, &regsAddr, &chrgAddr})
    text->Set({});
  updatePoint = 0;
}

}  // namespace wyn
