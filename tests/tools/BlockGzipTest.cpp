// The publisher's gzip of one large file on several threads: one gzip member that gzip itself
// accepts, the same bytes whatever the number of threads, hardly larger than one stream.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <optional>
#include <thread>

#include "manifest/Md5.h"
#include "tests/support/ArchiveContent.h"
#include "tests/support/Gzip.h"
#include "tests/support/TempDir.h"
#include "tools/publish/BlockGzip.h"
#include "tools/publish/Publisher.h"
#include "platform/GzipFormat.h"
#include "update/Decompress.h"

namespace wyn::publish {
namespace {

// The gzip GzipInBlocks makes of data on threads threads (on the cores of budget, when one is
// given), and the MD5 it worked out.
std::string Blocks(const std::string& data, unsigned threads, std::string* digest = nullptr,
                   CoreBudget* budget = nullptr) {
  std::FILE* out = std::tmpfile();
  Md5 md5;
  std::string error;
  const std::atomic<bool> stop{false};
  EXPECT_TRUE(GzipInBlocks(data.data(), data.size(), 6, threads, out, md5, error, stop, budget)) << error;
  std::string bytes(static_cast<size_t>(std::ftell(out)), '\0');
  std::rewind(out);
  EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), out), bytes.size());
  std::fclose(out);
  if (digest != nullptr) *digest = md5.HexText();
  return bytes;
}

TEST(BlockGzip, OneMemberThatGzipAcceptsWhateverTheThreads) {
  test::ScopedWorkDir dir;
  const struct {
    const char* label;
    std::string data;
    double atMostOfOneStream;  // the size against zlib's single stream at the same level
  } cases[] = {
      {"an archive of 5.5 MiB", test::ArchiveLike((11u << 20) / 2, 1), 1.02},
      {"random bytes, 3 MiB and one", test::RandomBytes((3u << 20) + 1, 2), 1.02},
      {"exactly two blocks", test::ArchiveLike(2u << 20, 3), 1.02},
      {"one byte", "x", 1.5},
      {"nothing", "", 1.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string digest;
    const std::string one = Blocks(c.data, 1, &digest);
    EXPECT_EQ(Blocks(c.data, 3), one) << "the same bytes on any number of threads";
    EXPECT_EQ(digest, test::Md5Of(c.data));
    EXPECT_EQ(test::Gunzip(one), c.data);
    test::WriteFile("blocks.gz", one);
    EXPECT_EQ(test::RunCommand("gzip -t blocks.gz"), 0) << "gzip itself reads it";
    EXPECT_LE(static_cast<double>(one.size()), c.atMostOfOneStream * static_cast<double>(GzipBytes(c.data).size()));
    EXPECT_LE(static_cast<int64_t>(one.size()), GzipBound(static_cast<int64_t>(c.data.size())))
        << "within what the launcher accepts for the file";
  }
}

// What the blocks can take and what every launcher allows are one contract: checked at the
// sizes where a file's blocks could outgrow the bound (each MiB may cost its blocks 90 bytes
// at most, the bound allows 320 and 4 KiB more).
TEST(BlockGzip, TheBlocksFitTheLaunchersBoundAtEverySize) {
  for (const int64_t size : {int64_t{0}, int64_t{1}, kGzipBlockBytes - 1, kGzipBlockBytes, kGzipBlockBytes + 1,
                             int64_t{826} << 20, int64_t{1} << 30, (int64_t{1} << 31) + 7, int64_t{5} << 30,
                             int64_t{1} << 40}) {
    EXPECT_LE(BlockGzipMost(size), GzipBound(size)) << size;
  }
}

// Data that does not compress (a packed archive, a video) is stored block by block: at 1.1 GiB
// its gzip stays within what the launcher accepts (deflated as it comes, each block would grow
// by 325 bytes a MiB and pass the bound from about 826 MiB on), and unpacks to the data.
TEST(BlockGzip, AGigabyteThatDoesNotCompressFitsTheBound) {
  const size_t size = (size_t{11} << 30) / 10;
  std::string data;
  data.reserve(size);
  for (uint32_t seed = 1; data.size() < size; ++seed) data += test::RandomBytes(std::min<size_t>(64u << 20, size - data.size()), seed);
  // What is written is counted and unpacked as it comes, never kept.
  struct Sink {
    int64_t bytes = 0;
    z_stream inflater{};
    std::string out = std::string(1u << 20, '\0');
    uLong crc = crc32(0, nullptr, 0);
    int status = Z_OK;
  } sink;
  inflateInit2(&sink.inflater, 16 + 15);
  cookie_io_functions_t io{};
  io.write = [](void* cookie, const char* buffer, size_t n) -> ssize_t {
    auto& s = *static_cast<Sink*>(cookie);
    s.bytes += static_cast<int64_t>(n);
    s.inflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(buffer));
    s.inflater.avail_in = static_cast<uInt>(n);
    while (s.inflater.avail_in > 0 && s.status == Z_OK) {
      s.inflater.next_out = reinterpret_cast<Bytef*>(s.out.data());
      s.inflater.avail_out = static_cast<uInt>(s.out.size());
      s.status = inflate(&s.inflater, Z_NO_FLUSH);
      s.crc = crc32(s.crc, reinterpret_cast<const Bytef*>(s.out.data()), static_cast<uInt>(s.out.size() - s.inflater.avail_out));
    }
    return static_cast<ssize_t>(n);
  };
  std::FILE* out = fopencookie(&sink, "w", io);
  Md5 md5;
  std::string error;
  const std::atomic<bool> stop{false};
  ASSERT_TRUE(GzipInBlocks(data.data(), data.size(), 6, 2, out, md5, error, stop)) << error;
  std::fclose(out);
  inflateEnd(&sink.inflater);
  EXPECT_LE(sink.bytes, BlockGzipMost(static_cast<int64_t>(size)));
  EXPECT_LE(sink.bytes, GzipBound(static_cast<int64_t>(size)));
  EXPECT_EQ(sink.status, Z_STREAM_END);
  EXPECT_EQ(sink.crc, crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size())) << "it unpacks to the data";
}

// A block is deflated only on a core the rest of the publish leaves free: with a patch holding
// the only core, nothing is made until the patch ends; with one core left beside it, the gzip
// is made on that one. The bytes are the same either way.
TEST(BlockGzip, ItRunsOnTheCoresThePatchesLeave) {
  const std::string data = test::ArchiveLike(2u << 20, 5);
  const std::string alone = Blocks(data, 2);
  for (const unsigned cores : {1u, 2u}) {
    SCOPED_TRACE(std::to_string(cores) + " cores");
    CoreBudget budget(cores);
    std::optional<CoreBudget::Held> patch(&budget);
    std::future<std::string> made = std::async(std::launch::async, [&] { return Blocks(data, 2, nullptr, &budget); });
    if (cores == 1) {
      EXPECT_EQ(made.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
          << "made while the only core was the patch's";
    } else {
      EXPECT_EQ(made.wait_for(std::chrono::seconds(120)), std::future_status::ready)
          << "not made on the core the patch left";
    }
    patch.reset();
    EXPECT_EQ(made.get(), alone);
  }
}

// A stop raised from outside while the blocks wait for a core (a patch holds the only one) ends
// the gzip once the core is free: the blocks are not made, and the writer, waiting for the
// first of them, is not left waiting.
TEST(BlockGzip, AStopWhileTheBlocksWaitForACoreEndsIt) {
  const std::string data = test::ArchiveLike(3u << 20, 6);
  CoreBudget budget(1);
  std::optional<CoreBudget::Held> patch(&budget);
  std::atomic<bool> stop{false};
  std::FILE* out = std::tmpfile();
  Md5 md5;
  std::string error;
  std::future<bool> made = std::async(std::launch::async, [&] {
    return GzipInBlocks(data.data(), data.size(), 6, 2, out, md5, error, stop, &budget);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // both blocks taken, waiting for the core
  stop = true;
  patch.reset();
  if (made.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    std::fprintf(stderr, "the gzip did not end after the stop\n");
    std::_Exit(1);  // its threads still wait: nothing else can end
  }
  EXPECT_FALSE(made.get());
  EXPECT_EQ(error, "");
  std::fclose(out);
}

TEST(BlockGzip, AStopEndsItWithoutAnError) {
  const std::string data = test::ArchiveLike(4u << 20, 4);
  std::FILE* out = std::tmpfile();
  Md5 md5;
  std::string error;
  const std::atomic<bool> stop{true};
  EXPECT_FALSE(GzipInBlocks(data.data(), data.size(), 6, 2, out, md5, error, stop));
  EXPECT_EQ(error, "");
  std::fclose(out);
}

}  // namespace
}  // namespace wyn::publish
