#include "tools/publish/ManifestGzip.h"

#include <zlib.h>

#include <cstdint>
#include <string_view>

namespace wyn::publish {

namespace {

constexpr int kLevel = 6;
// A piece ends after a line whose name hashes to a multiple of kManifestPieceLines, once it
// holds at least half as many lines (so that no piece is tiny; the cut points still follow
// the names, and a change is caught up with at the next cut).
constexpr unsigned kLeastPieceLines = kManifestPieceLines / 2;

// FNV-1a: the same on every machine and every build, which the cut points must be.
uint64_t NameHash(std::string_view name) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const unsigned char c : name) hash = (hash ^ c) * 0x100000001b3ull;
  return hash;
}

}  // namespace

std::string GzipManifest(const std::string& text) {
  z_stream stream{};
  deflateInit2(&stream, kLevel, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out;
  const auto deflateSome = [&](std::string_view bytes, int flush) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    do {
      const size_t at = out.size();
      const size_t room = deflateBound(&stream, bytes.size()) + 64;
      out.resize(at + room);
      stream.next_out = reinterpret_cast<Bytef*>(out.data() + at);
      stream.avail_out = static_cast<uInt>(room);
      deflate(&stream, flush);
      out.resize(at + room - stream.avail_out);
    } while (stream.avail_out == 0 || stream.avail_in != 0);
  };
  // The first line names the folder; each further line is "name,digest,size".
  size_t start = 0;
  unsigned lines = 0;
  bool first = true;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    const size_t next = end == std::string::npos ? text.size() : end + 1;
    const std::string_view line(text.data() + start, next - start);
    const bool cut = !first && ++lines >= kLeastPieceLines &&
                     NameHash(line.substr(0, line.find(','))) % kManifestPieceLines == 0;
    deflateSome(line, cut ? Z_FULL_FLUSH : Z_NO_FLUSH);
    if (cut) lines = 0;
    first = false;
    start = next;
  }
  deflateSome({}, Z_FINISH);
  deflateEnd(&stream);
  return out;
}

}  // namespace wyn::publish
