#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace wyn {

// A local file a transfer writes into and an unpacking reads from: an open descriptor (read
// and write), or bytes held in the process's own memory, and a name for messages. The file
// may have no name in the file system.
struct LocalFile {
  int fd = -1;
  std::string* memory = nullptr;  // when set: the file's bytes, held here instead of in fd
  std::string name;
  int openError = 0;  // why it could not be opened (errno), when fd is -1 and memory unset
  int64_t maxBytes = -1;  // when not -1: a transfer that brings more fails
  bool kept = false;      // a part kept across runs: the bytes it holds are this file's own
};

// True when the file can be written and read (a descriptor, or bytes in memory).
bool LocalFileIsOpen(const LocalFile& file);
// The bytes the file holds now (0 when it is not open or cannot be measured).
int64_t LocalFileSize(const LocalFile& file);
// Writes all of bytes at offset; false with errno set when the file takes fewer.
bool LocalFileWrite(const LocalFile& file, const char* bytes, size_t n, int64_t offset);
// The file ends at size from now on; false with errno set when it cannot be cut.
bool LocalFileCut(const LocalFile& file, int64_t size);
// Up to n bytes from offset: how many were read (0 at the end), or -1 with errno set.
int64_t LocalFileRead(const LocalFile& file, char* bytes, size_t n, int64_t offset);

}  // namespace wyn
