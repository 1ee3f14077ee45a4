#pragma once

#include <cstdint>
#include <string>

namespace wyn {

// A local file a transfer writes into and an unpacking reads from: an open descriptor (read
// and write) and a name for messages. The file may have no name in the file system.
struct LocalFile {
  int fd = -1;
  std::string name;
  int openError = 0;  // why it could not be opened (errno), when fd is -1
  int64_t maxBytes = -1;  // when not -1: a transfer that brings more fails
  bool kept = false;      // a part kept across runs: the bytes it holds are this file's own
};

// The bytes the file holds now (0 when it is not open or cannot be measured).
int64_t LocalFileSize(const LocalFile& file);

}  // namespace wyn
