// Reading a staging file's unpacked bytes, as zlib's own gzip reader reads a file.
#include "update/GzipSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace wyn {

namespace {
// Disk input is read in 128 KiB blocks.
constexpr size_t kInput = 128 * 1024;  // read from disk at a time
// Caps each input load and each Read, so counts stay within zlib's uInt fields.
constexpr size_t kMostAtOnce = 1u << 30;  // what zlib takes in one go
}  // namespace

GzipSource::GzipSource(const LocalFile& file) : m_file(file) {}

GzipSource::~GzipSource() {
  if (m_inflating) inflateEnd(&m_stream);
}

// Sets m_failed, so every later Read returns -1 at once.
int64_t GzipSource::Fail(std::string why) {
  m_failed = true;
  m_failure = std::move(why);
  return -1;
}

// Unconsumed input stays in front of the new bytes. In memory it is only a pointer moved back by
// left; on disk the left bytes move to the buffer's start and reads fill it up to 128 KiB or end
// of file.
bool GzipSource::Load() {
  const size_t left = m_stream.avail_in;
  if (m_file.memory != nullptr) {
    // Held in memory: the input is the bytes themselves, what is left already before the rest.
    const std::string& held = *m_file.memory;
    const size_t at = static_cast<size_t>(m_offset);
    const size_t take = std::min(held.size() - std::min(at, held.size()), kMostAtOnce);
    m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(held.data())) + at - left;
    m_stream.avail_in = static_cast<uInt>(left + take);
    m_offset += static_cast<int64_t>(take);
    m_atEnd = static_cast<size_t>(m_offset) >= held.size();
    return true;
  }
  if (!m_buffer) m_buffer = std::make_unique<unsigned char[]>(kInput);
  if (left > 0) std::memmove(m_buffer.get(), m_stream.next_in, left);
  size_t have = left;
  while (have < kInput) {
    const int64_t got = LocalFileRead(m_file, reinterpret_cast<char*>(m_buffer.get()) + have, kInput - have, m_offset);
    // A failed read leaves errno for the caller's strerror.
    if (got < 0) return false;
    if (got == 0) {
      m_atEnd = true;
      break;
    }
    have += static_cast<size_t>(got);
    m_offset += got;
  }
  m_stream.next_in = m_buffer.get();
  m_stream.avail_in = static_cast<uInt>(have);
  return true;
}

int64_t GzipSource::Read(char* out, size_t n) {
  if (m_failed) return -1;
  // An earlier call returned the bytes inflated before the input ran out; m_failure already holds
  // its text.
  if (m_failAfterThese) {
    m_failed = true;
    return -1;
  }
  n = std::min(n, kMostAtOnce);
  if (n == 0) return 0;
  for (;;) {
    switch (m_how) {
      case How::Look: {
        // Two bytes are needed to test the gzip magic, so a single leftover byte triggers a load.
        if (m_stream.avail_in < 2 && !m_atEnd && !Load()) return Fail(std::strerror(errno));
        if (m_stream.avail_in == 0) return 0;
        if (m_stream.avail_in >= 2 && m_stream.next_in[0] == 0x1f && m_stream.next_in[1] == 0x8b) {
          if (m_inflating) {
            inflateReset(&m_stream);
          } else if (inflateInit2(&m_stream, 15 + 16) == Z_OK) {
            m_inflating = true;
          } else {
            return Fail("out of memory");
          }
          m_how = How::Gzip;
          m_direct = false;
          break;
        }
        if (!m_direct) {
          // What follows the last member is no member: it is passed over, as zlib does.
          m_stream.avail_in = 0;
          m_atEnd = true;
          return 0;
        }
        // No member was met at the start, so the file is passed through unchanged.
        m_how = How::Copy;
        break;
      }
      case How::Copy: {
        if (m_stream.avail_in == 0 && !m_atEnd && !Load()) return Fail(std::strerror(errno));
        if (m_stream.avail_in == 0) return 0;
        const size_t take = std::min<size_t>(n, m_stream.avail_in);
        std::memcpy(out, m_stream.next_in, take);
        m_stream.next_in += take;
        m_stream.avail_in -= static_cast<uInt>(take);
        return static_cast<int64_t>(take);
      }
      case How::Gzip: {
        m_stream.next_out = reinterpret_cast<Bytef*>(out);
        m_stream.avail_out = static_cast<uInt>(n);
        int ret = Z_OK;
        bool cutShort = false;
        do {
          // Inflates until the caller's buffer is full or the member ends, loading more input as
          // it runs dry.
          if (m_stream.avail_in == 0 && !m_atEnd && !Load()) return Fail(std::strerror(errno));
          if (m_stream.avail_in == 0) {
            cutShort = true;
            break;
          }
          ret = inflate(&m_stream, Z_NO_FLUSH);
          if (ret == Z_STREAM_ERROR || ret == Z_NEED_DICT) return Fail("internal error: inflate stream corrupt");
          if (ret == Z_MEM_ERROR) return Fail("out of memory");
          if (ret == Z_DATA_ERROR) return Fail(m_stream.msg != nullptr ? m_stream.msg : "compressed data error");
        } while (m_stream.avail_out > 0 && ret != Z_STREAM_END);
        const int64_t got = static_cast<int64_t>(n - m_stream.avail_out);
        if (ret == Z_STREAM_END) m_how = How::Look;
        // Input ended inside a member: with no output this is the failure now, else the bytes go
        // out and the next Read fails.
        if (cutShort) {
          if (got == 0) return Fail("unexpected end of file");
          m_failure = "unexpected end of file";
          m_failAfterThese = true;
        }
        if (got > 0) return got;
        break;  // a member without bytes: on to what follows it
      }
    }
  }
}

}  // namespace wyn
