#include "tools/publish/BlockGzip.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/GzipFormat.h"

namespace wyn::publish {

namespace {

constexpr size_t kBlock = static_cast<size_t>(kGzipBlockBytes);
constexpr size_t kDictionary = 32768;  // deflate's window: what a match can reach back to

struct Block {
  std::string bytes;  // the raw deflate of the block
  uLong crc = 0;
  bool ready = false;
};

// The raw deflate of length bytes at level, ending on a byte boundary (the last one ends the
// stream); with the dictionary before it, where there is one.
std::string DeflateRaw(const char* bytes, size_t length, const char* dictionary, size_t reach, int level, bool last) {
  z_stream stream{};
  deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  if (reach > 0) deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(dictionary), static_cast<uInt>(reach));
  // Room for the worst case, the flush's empty stored block and the end of the stream.
  std::string out(deflateBound(&stream, length) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes));
  stream.avail_in = static_cast<uInt>(length);
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
  out.resize(out.size() - stream.avail_out);
  deflateEnd(&stream);
  return out;
}

// One block: deflated, or stored where deflating makes it larger (data that does not
// compress), so that no block passes what every launcher allows for it (platform/GzipFormat.h).
void Deflate(const char* data, size_t size, size_t index, int level, Block& block) {
  const size_t start = index * kBlock;
  const size_t length = std::min(kBlock, size - start);
  const bool last = start + length == size;
  const size_t reach = std::min(kDictionary, start);
  block.bytes = DeflateRaw(data + start, length, data + start - reach, reach, level, last);
  if (static_cast<int64_t>(block.bytes.size()) > StoredBlockBytes(static_cast<int64_t>(length)))
    block.bytes = DeflateRaw(data + start, length, nullptr, 0, 0, last);
  block.crc = crc32(0, reinterpret_cast<const Bytef*>(data + start), static_cast<uInt>(length));
}

void PutLittleEndian(unsigned char* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

bool GzipInBlocks(const char* data, size_t size, int level, unsigned threads, std::FILE* out, Md5& md5,
                  std::string& error, const std::atomic<bool>& stop, CoreBudget* budget) {
  const size_t count = std::max<size_t>(1, (size + kBlock - 1) / kBlock);
  threads = std::max(1u, threads);
  // Blocks compressed ahead of the one written: memory stays a few blocks a thread.
  const size_t window = 2 * static_cast<size_t>(threads);
  std::vector<Block> slots(window);
  std::mutex mutex;
  std::condition_variable changed;
  size_t written = 0;  // blocks written so far
  bool failed = false;
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (size_t k; (k = next.fetch_add(1)) < count;) {
        {
          std::unique_lock<std::mutex> lock(mutex);
          changed.wait(lock, [&] { return k < written + window || failed || stop; });
          if (failed || stop) break;
        }
        Block block;
        {
          const CoreBudget::Held core(budget);
          if (stop) break;  // raised while it waited for a core
          Deflate(data, size, k, level, block);
        }
        std::lock_guard<std::mutex> lock(mutex);
        slots[k % window] = std::move(block);
        slots[k % window].ready = true;
        changed.notify_all();
      }
      // The writer may be waiting for a block this worker took and leaves unmade, and a stop
      // raised from outside wakes nobody.
      std::lock_guard<std::mutex> lock(mutex);
      changed.notify_all();
    });
  }
  // The gzip header zlib writes: no name, no time stamp, made on Unix.
  static const unsigned char kHeader[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};
  bool ok = std::fwrite(kHeader, 1, sizeof kHeader, out) == sizeof kHeader;
  uLong crc = crc32(0, nullptr, 0);
  for (size_t k = 0; ok && k < count; ++k) {
    Block block;
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return slots[k % window].ready || stop; });
      if (stop) {
        ok = false;
        break;
      }
      block = std::move(slots[k % window]);
      slots[k % window] = {};
    }
    const size_t start = k * kBlock;
    const size_t length = std::min(kBlock, size - start);
    md5.Update(data + start, length);
    crc = crc32_combine(crc, block.crc, static_cast<z_off_t>(length));
    ok = std::fwrite(block.bytes.data(), 1, block.bytes.size(), out) == block.bytes.size();
    std::lock_guard<std::mutex> lock(mutex);
    ++written;
    changed.notify_all();
  }
  if (ok) {
    unsigned char trailer[8];
    PutLittleEndian(trailer, static_cast<uint32_t>(crc));
    PutLittleEndian(trailer + 4, static_cast<uint32_t>(size));
    ok = std::fwrite(trailer, 1, sizeof trailer, out) == sizeof trailer;
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!ok) failed = true;
    changed.notify_all();
  }
  for (std::thread& worker : workers) worker.join();
  if (!ok && !stop) error = std::strerror(errno);
  return ok;
}

}  // namespace wyn::publish
