#pragma once

#include <cstdint>
#include <string>

namespace wyn {

// Texts of the progress display, shared by every front end.

// A rate in bytes per millisecond: "calculating speed..." for 0, "%d KB/s" below 1000,
// "%.1f MB/s" from 1000 on (units as SizeText writes them).
std::string SpeedText(uint32_t rate);

// "%d / %d": files done out of files to fetch.
std::string FileCountText(int32_t done, int32_t total);

// The part of a remote path after its last '/' (all of it without one).
std::string FileNameOfPath(const std::string& path);

// A size for people, in powers of 1000 (as the speed's KB/s): "512 bytes", "70.0 KB",
// "29.4 MB", "240 MB", "2.1 GB". Three figures at most; one decimal below 100.
std::string SizeText(int64_t bytes);

// What an update will fetch, as the agreement's question and the window's status line say it:
// "5 new or changed files, 40.7 MB", or with patches "5 new or changed files, 2.1 MB to
// download (40.7 MB of files)".
std::string PendingUpdateText(int32_t files, int64_t fileBytes, int64_t downloadBytes);

}  // namespace wyn
