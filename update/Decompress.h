#pragma once

#include <string>

namespace wyn {

constexpr const char* kStagingFile = "_TempData";

// Decompresses a gzip file (or copies a plain one, as zlib reads it) into target, after
// clearing the target's read-only attribute. 1 on success; 0 when the source cannot be
// opened, its data are corrupt or cut short, or the target cannot be written completely.
// The target is replaced only by complete data: after a failure it is as it was.
int DecompressFile(const std::string& source, const std::string& target);

// The decompression proper.
bool GunzipFile(const std::string& source, const std::string& target);

// Clears the read-only attribute of the staging file left by an earlier run.
void PrepareStagingFile();

}  // namespace wyn
