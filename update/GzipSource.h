// Reading a staging file's unpacked bytes, as zlib's own gzip reader reads a file.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "transfer/LocalFile.h"

namespace wyn {

// The unpacked bytes of a local file from its start: gzip members one after another (bytes
// after a member that start no other are ignored), or, for a file that does not start as gzip,
// its bytes as they stand. Reads a file held in memory without a system call, one on disk
// by its offset (the descriptor's own position is left alone).
class GzipSource {
 public:
  explicit GzipSource(const LocalFile& file);
  ~GzipSource();
  GzipSource(const GzipSource&) = delete;
  GzipSource& operator=(const GzipSource&) = delete;

  // Up to n unpacked bytes into out: how many, 0 at the end, -1 when the data are damaged or
  // cut short, or the file cannot be read (Failure() says which, in zlib's words).
  int64_t Read(char* out, size_t n);
  const std::string& Failure() const { return m_failure; }

 private:
  enum class How { Look, Copy, Gzip };
  // More input when none is left (keeping up to one byte that is: the magic's first); false
  // on a read error.
  bool Load();
  int64_t Fail(std::string why);

  const LocalFile& m_file;
  z_stream m_stream{};
  bool m_inflating = false;
  How m_how = How::Look;
  bool m_direct = true;  // no member met yet: a file without one is read as it stands
  bool m_atEnd = false;   // all input loaded
  bool m_failed = false;
  bool m_failAfterThese = false;  // bytes came before the failure: they go out first
  int64_t m_offset = 0;  // of the next input to load
  std::unique_ptr<unsigned char[]> m_buffer;  // input read from disk
  std::string m_failure;
};

}  // namespace wyn
