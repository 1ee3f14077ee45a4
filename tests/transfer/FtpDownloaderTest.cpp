#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>

#include "platform/TickCount.h"
#include "tests/support/UpdatePeer.h"
#include "tests/support/TempDir.h"
#include "transfer/CFtpDownloader.h"
#include "transfer/StagingPool.h"

namespace wyn {
namespace {

using test::ReadFile;
using test::WriteFile;

// Exposes the connection settings and records every hook.
class TestDownloader : public CFtpDownloader {
 public:
  explicit TestDownloader(const std::string& server) : CFtpDownloader("zandownload", 1) {
    m_server = server;
    m_user = "zan";
    m_password = "qim_tel";
    m_stallTimeout = 1000;
    m_connectTimeout = 1000;
    SetHooksEnabled(1);
  }
  void SetServer(const std::string& s) { m_server = s; }
  void SetPassword(const std::string& p) { m_password = p; }
  int64_t announced() const { return m_fileSize; }

  std::vector<std::string> hooks;
  std::vector<uint32_t> blocks;

 protected:
  int OnFileBegin(const std::string& r) override { return hooks.push_back("begin " + r), 0; }
  int OnBlockRead(uint32_t bytes, uint32_t) override { return blocks.push_back(bytes), 0; }
  int OnFileDone(const std::string& r, const std::string&) override { return hooks.push_back("done " + r), 0; }
  int OnFileMissing(const std::string& r, const std::string&) override { return hooks.push_back("missing " + r), 0; }
  int OnFileAborted(const std::string& r, int64_t bytes) override {
    return hooks.push_back("aborted " + r + " " + std::to_string(bytes)), 0;
  }
};

class FtpDownloaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a.bin", "refused.bin", "stall.bin", "short.bin", "drop.bin", "busy.bin", "451.bin",
                             "425.bin", "553.bin", "silent.bin"})
      WriteFile(std::string("server/run_dest/") + name, payload);
    WriteFile("server/run_dest/zero.bin", "");
    WriteFile("server/run_dest/exact.bin", test::RandomBytes(32768, 7));
    peer = std::make_unique<test::UpdatePeer>(
        dir.path() + "/server",
        std::vector<std::string>{"refuse:run_dest/refused.bin", "stall:run_dest/stall.bin",
                                 "short:run_dest/short.bin:20000", "drop:run_dest/drop.bin:20000",
                                 "busy:run_dest/busy.bin", "reply:run_dest/451.bin:451", "reply:run_dest/425.bin:425",
                                 "reply:run_dest/553.bin:553", "silent:run_dest/silent.bin"});
  }
  test::ScopedWorkDir dir;
  const std::string payload = test::RandomBytes(100000, 1);
  std::unique_ptr<test::UpdatePeer> peer;
};

TEST_F(FtpDownloaderTest, Results) {
  const struct {
    const char* remote;
    int result;
    std::vector<std::string> hooks;
    bool localCreated;
  } cases[] = {
      {"run_dest/a.bin", FetchDone, {"begin run_dest/a.bin", "done run_dest/a.bin"}, true},
      {"run_dest/missing.bin", FetchRefused, {"begin run_dest/missing.bin", "missing run_dest/missing.bin"}, true},
      {"run_dest/refused.bin", FetchRefused, {"begin run_dest/refused.bin", "missing run_dest/refused.bin"}, true},
      // Any negative reply to the file's request is a refusal.
      {"run_dest/busy.bin", FetchRefused, {"begin run_dest/busy.bin", "missing run_dest/busy.bin"}, true},
      {"run_dest/451.bin", FetchRefused, {"begin run_dest/451.bin", "missing run_dest/451.bin"}, true},
      {"run_dest/425.bin", FetchRefused, {"begin run_dest/425.bin", "missing run_dest/425.bin"}, true},
      {"run_dest/553.bin", FetchRefused, {"begin run_dest/553.bin", "missing run_dest/553.bin"}, true},
      // No answer at all: the file could not be opened.
      {"run_dest/silent.bin", FetchOpenFailed, {"begin run_dest/silent.bin"}, true},
      {"run_dest/stall.bin", FetchFailed, {"begin run_dest/stall.bin", "aborted run_dest/stall.bin 0"}, true},
      {"run_dest/short.bin", FetchFailed, {"begin run_dest/short.bin", "aborted run_dest/short.bin 16384"}, true},
      {"run_dest/drop.bin", FetchFailed, {"begin run_dest/drop.bin", "aborted run_dest/drop.bin 16384"}, true},
  };
  for (const auto& c : cases) {
    TestDownloader d(peer->entry());
    std::remove("local");
    const uint32_t start = GetTickCount();
    EXPECT_EQ(d.FetchFile(c.remote, "local"), c.result) << c.remote;
    EXPECT_EQ(d.hooks, c.hooks) << c.remote;
    EXPECT_EQ(test::Exists("local"), c.localCreated) << c.remote;
    EXPECT_LT(GetTickCount() - start, 4000u) << c.remote << " took too long";
    if (c.result == FetchDone) {
      EXPECT_EQ(d.announced(), static_cast<int64_t>(payload.size())) << c.remote;
    }
    // Whatever happened, the downloader can fetch again.
    EXPECT_EQ(d.FetchFile("run_dest/a.bin", "again"), FetchDone) << c.remote;
    EXPECT_TRUE(ReadFile("again") == payload) << c.remote;
  }
}

// A small file waits in the process's memory: it holds exactly what came, a longer file's
// bytes from before are cut off, and a transfer larger than its bound fails without the memory
// ever holding more than the bound. Below the pool's limit a file is staged in memory, at it
// on disk.
TEST_F(FtpDownloaderTest, AFileHeldInMemoryStopsAtItsBound) {
  for (const int64_t bound : {int64_t{100000}, int64_t{99999}}) {
    SCOPED_TRACE(bound);
    std::string held(150000, 'x');  // a larger file's bytes, from the slot's last use
    LocalFile memory;
    memory.memory = &held;
    memory.name = "a staging file in memory";
    memory.maxBytes = bound;
    TestDownloader d(peer->entry());
    const int result = d.FetchFileFrom("run_dest/a.bin", memory, 0, /*askSize=*/false);
    if (bound == static_cast<int64_t>(payload.size())) {
      EXPECT_EQ(result, FetchDone);
      EXPECT_TRUE(held == payload) << held.size() << " bytes";
    } else {
      EXPECT_EQ(result, FetchFailed);
      EXPECT_LE(static_cast<int64_t>(held.size()), bound);
      EXPECT_NE(d.LastError().find("is larger than it can be"), std::string::npos) << d.LastError();
    }
  }

  StagingPool pool(2);
  const LocalFile& small = pool.Acquire(StagingPool::kInMemoryBelow - 1);
  EXPECT_NE(small.memory, nullptr);
  const LocalFile& large = pool.Acquire(StagingPool::kInMemoryBelow);
  EXPECT_EQ(large.memory, nullptr);
  EXPECT_GE(large.fd, 0);
  pool.Release(small);
  pool.Release(large);
}

TEST_F(FtpDownloaderTest, BlocksOfSixteenKilobytes) {
  const struct {
    const char* remote;
    std::vector<uint32_t> blocks;
  } cases[] = {
      {"run_dest/zero.bin", {0}},
      {"run_dest/exact.bin", {16384, 16384, 0}},
      {"run_dest/a.bin", {16384, 16384, 16384, 16384, 16384, 16384, 1696}},
  };
  for (const auto& c : cases) {
    TestDownloader d(peer->entry());
    ASSERT_EQ(d.FetchFile(c.remote, "local"), FetchDone) << c.remote;
    EXPECT_EQ(d.blocks, c.blocks) << c.remote;
    EXPECT_TRUE(ReadFile("local") == ReadFile("server/" + std::string(c.remote))) << c.remote;
  }
}

TEST_F(FtpDownloaderTest, NoConnection) {
  const struct {
    const char* label;
    std::string server;
    std::string password;
  } cases[] = {
      {"nothing listens", test::UnusedServerEntry(), "qim_tel"},
      {"login refused", peer->entry(), "wrong"},
      {"bad port", "127.0.0.1:99999", "qim_tel"},
  };
  for (const auto& c : cases) {
    TestDownloader d(c.server);
    d.SetPassword(c.password);
    EXPECT_EQ(d.FetchFile("run_dest/a.bin", "local"), FetchNoConnection) << c.label;
    EXPECT_TRUE(d.hooks.empty()) << c.label;
    EXPECT_FALSE(test::Exists("local")) << c.label << ": the local file is not touched";
  }
}

TEST_F(FtpDownloaderTest, ANewServerTakesEffectAtTheNextAttempt) {
  WriteFile("other/run_dest/only-on-other.bin", "other");
  test::UpdatePeer other(dir.path() + "/other");
  TestDownloader d(peer->entry());
  ASSERT_EQ(d.FetchFile("run_dest/refused.bin", "local"), FetchRefused);
  d.SetServer(other.entry());
  EXPECT_EQ(d.FetchFile("run_dest/only-on-other.bin", "local"), FetchDone) << "the kept connection is dropped";
  EXPECT_EQ(ReadFile("local"), "other");
  EXPECT_EQ(peer->Retrieved(), std::vector<std::string>{"run_dest/refused.bin"});
  EXPECT_EQ(other.Retrieved(), std::vector<std::string>{"run_dest/only-on-other.bin"});
}

TEST_F(FtpDownloaderTest, NeverWritesThroughALinkInTheLocalFilesPlace) {
  WriteFile("outside.txt", "keep me");
  ASSERT_EQ(::symlink((dir.path() + "/outside.txt").c_str(), "local"), 0);
  TestDownloader d(peer->entry());
  ASSERT_EQ(d.FetchFile("run_dest/a.bin", "local"), FetchDone);
  EXPECT_EQ(ReadFile("outside.txt"), "keep me");
  EXPECT_TRUE(ReadFile("local") == payload);
}

}  // namespace
}  // namespace wyn
