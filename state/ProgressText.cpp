#include "state/ProgressText.h"

#include <cstdio>

namespace wyn {

std::string SpeedText(uint32_t rate) {
  char text[64];
  if (rate == 0) return "calculating speed...";
  if (rate < 1000) {
    std::snprintf(text, sizeof text, "%dKB/s", static_cast<int>(rate));
  } else {
    // The rate as unsigned, times the single-precision constant nearest to 0.001.
    const float megabytes = static_cast<float>(rate) * 0.001f;
    std::snprintf(text, sizeof text, "%.1fMB/s", static_cast<double>(megabytes));
  }
  return text;
}

std::string FileCountText(int32_t done, int32_t total) {
  char text[32];
  std::snprintf(text, sizeof text, "%d / %d", done, total);
  return text;
}

std::string FileNameOfPath(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace wyn
