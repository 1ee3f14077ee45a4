/*
 * Formats the progress display's texts for every front end: rates, file counts, file names, sizes
 * in powers of 1000, and the summary of a pending update.
 */
#include "state/ProgressText.h"

#include <cstdio>
#include <iterator>

namespace wyn {

std::string SpeedText(uint32_t rate) {
  char text[64];
  if (rate == 0) return "calculating speed...";
  if (rate < 1000) {
    // A rate of n bytes per millisecond is n KB/s. For example, 512 prints "512 KB/s".
    std::snprintf(text, sizeof text, "%d KB/s", static_cast<int>(rate));
  } else {
    // The rate as unsigned, times the single-precision constant nearest to 0.001.
    const float megabytes = static_cast<float>(rate) * 0.001f;
    std::snprintf(text, sizeof text, "%.1f MB/s", static_cast<double>(megabytes));
  }
  return text;
}

std::string FileCountText(int32_t done, int32_t total) {
  char text[32];
  std::snprintf(text, sizeof text, "%d / %d", done, total);
  return text;
}

// Without a '/', rfind gives npos, and npos + 1 wraps to 0, so the whole path is returned.
std::string FileNameOfPath(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string SizeText(int64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  double value = static_cast<double>(bytes) / 1000.0;
  size_t unit = 0;
  // 999.95 KB would print as 1000.0 KB: it is 1.0 MB.
  while (value >= 999.95 && unit + 1 < std::size(kUnits)) {
    value /= 1000.0;
    ++unit;
  }
  char text[32];
  // Below 99.95 one decimal is kept. For example, 240 MB prints as "240 MB".
  std::snprintf(text, sizeof text, value < 99.95 ? "%.1f %s" : "%.0f %s", value, kUnits[unit]);
  return text;
}

std::string PendingUpdateText(int32_t files, int64_t fileBytes, int64_t downloadBytes) {
  std::string text = std::to_string(files) + (files == 1 ? " new or changed file, " : " new or changed files, ");
  // Without patches the download is the files' size, so only one size is given.
  if (downloadBytes >= fileBytes) return text + SizeText(fileBytes);
  return text + SizeText(downloadBytes) + " to download (" + SizeText(fileBytes) + " of files)";
}

}  // namespace wyn
