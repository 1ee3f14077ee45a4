#pragma once

#include <cstdint>
#include <string>

namespace wyn {

// Texts of the progress display, shared by every front end.

// A rate in bytes per millisecond: "calculating speed..." for 0, "%dKB/s" below 1000,
// "%.1fMB/s" from 1000 on.
std::string SpeedText(uint32_t rate);

// "%d / %d": files done out of files to fetch.
std::string FileCountText(int32_t done, int32_t total);

// The part of a remote path after its last '/' (all of it without one).
std::string FileNameOfPath(const std::string& path);

}  // namespace wyn
