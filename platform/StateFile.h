// The launcher's own files under .wyn/, read as files of its own only.
#pragma once

#include <cstdint>
#include <string>

namespace wyn {

// Opens one of the launcher's own files for reading: without following a link, as a regular
// file only, and without waiting on a FIFO. A descriptor, or -1 when there is nothing usable
// there: when something else stands at path (a folder, a FIFO, a device, a link), it is named
// (the notice, and why when given) and taken as missing.
int OpenStateFile(const std::string& path, std::string* why = nullptr);

// The whole of one of the launcher's own files, opened as OpenStateFile does and read to at
// most bound bytes. False when it is missing, not a regular file, or larger than bound (named
// as above): the caller takes it as missing.
bool ReadStateFile(const std::string& path, int64_t bound, std::string& text, std::string* why = nullptr);

// Where the names of unusable state files go (a front end's warnings); none by default.
using StateFileNotice = void (*)(const std::string& text);
void SetStateFileNotice(StateFileNotice notice);

}  // namespace wyn
