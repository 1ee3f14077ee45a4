/*
 * Compresses and decompresses whole strings in the gzip format with zlib, in one call each.
 */
#include "tests/support/Gzip.h"

#include <zlib.h>

#include <stdexcept>

namespace wyn::test {

std::string Gzip(const std::string& bytes) {
  z_stream s{};
  // Window bits 31 (15 + 16) ask for a gzip header and trailer rather than the zlib wrapper; level
  // 6.
  deflateInit2(&s, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives enough room for one Z_FINISH call to finish the stream. The string is then
  // cut to total_out.
  std::string out(deflateBound(&s, bytes.size()), '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  s.avail_in = static_cast<uInt>(bytes.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

std::string Gunzip(const std::string& bytes) {
  z_stream s{};
  // 31 makes inflate expect the gzip wrapper.
  inflateInit2(&s, 31);
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  s.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  char buffer[65536];
  int rc;
  do {
    s.next_out = reinterpret_cast<Bytef*>(buffer);
    s.avail_out = sizeof buffer;
    rc = inflate(&s, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - s.avail_out);
  } while (rc == Z_OK);
  inflateEnd(&s);
  if (rc != Z_STREAM_END) throw std::runtime_error("not a complete gzip stream");
  return out;
}

}  // namespace wyn::test
