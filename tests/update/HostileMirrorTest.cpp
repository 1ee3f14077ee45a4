// What a hostile mirror (or anyone on the path) can do to a player: stop an update, and
// nothing else. Every transfer is bounded before it starts, every unpacking stops at its
// bound, no server holds a run for ever, and nothing of what it padded stays behind.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "manifest/CFileManifest.h"
#include "platform/TickCount.h"
#include "state/RunReport.h"
#include "tests/support/ArchiveContent.h"
#include "tests/support/Certificates.h"
#include "tests/support/Gzip.h"
#include "tests/support/Spawn.h"
#include "tests/support/TempDir.h"
#include "tests/update/PublishedServer.h"
#include "tests/update/UpdateRunFixture.h"
#include "delta/ApplyPatch.h"
#include "delta/MakePatch.h"
#include "delta/PatchIndex.h"
#include "transfer/RateLimiter.h"

namespace fs = std::filesystem;

namespace wyn {
namespace {

using test::PublishedServer;
using test::ReadFile;
using test::Transport;
using test::WriteFile;
using Strings = std::vector<std::string>;

// The largest staging file the run held while it ran: the version check's _TempData, and the
// files without a name (on disk or in memory) that this process holds open. Sampled until
// stopped.
class LargestStaging {
 public:
  LargestStaging() : m_thread([this] { Watch(); }) {}
  ~LargestStaging() { Stop(); }
  int64_t Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    return m_largest;
  }

 private:
  static int64_t Now() {
    struct stat st {};
    int64_t largest = ::stat(kStagingFile, &st) == 0 ? st.st_size : 0;
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd", ec)) {
      const std::string target = fs::read_symlink(fd.path(), ec).string();
      if (target.find("(deleted)") == std::string::npos && target.rfind("/memfd:", 0) != 0) continue;
      if (::stat(fd.path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) largest = std::max<int64_t>(largest, st.st_size);
    }
    return largest;
  }
  void Watch() {
    while (!m_stop) {
      m_largest = std::max<int64_t>(m_largest, Now());
      ::usleep(2000);
    }
  }

  std::atomic<bool> m_stop{false};
  int64_t m_largest = 0;
  std::thread m_thread;
};

// gzip of n zero bytes: a few bytes a megabyte, which unpack to n.
std::string Bomb(int64_t n) {
  z_stream stream{};
  deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  const std::string zeros(1 << 20, '\0');
  std::string out;
  char buffer[1 << 16];
  for (int64_t left = n; left >= 0;) {
    const size_t take = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(zeros.size())));
    left -= static_cast<int64_t>(take);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    stream.avail_in = static_cast<uInt>(take);
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer);
      stream.avail_out = sizeof buffer;
      deflate(&stream, flush);
      out.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0);
    if (flush == Z_FINISH) break;
  }
  deflateEnd(&stream);
  return out;
}

// The patch the server's index offers (the first line after the index's own).
std::string FirstPatchLine(const std::string& root) {
  const std::string index = test::Gunzip(ReadFile(root + "/run_dest/" + kPatchIndex));
  const size_t start = index.find('\n') + 1;
  return index.substr(start, index.find('\r', start) - start);
}

class HostileMirrorTest : public test::UpdateRunFixture {
 protected:
  void SetUp() override {
    UpdateRunFixture::SetUp();
    // The manifest's and the patch index's bounds are hundreds of megabytes; the same code
    // holds a smaller one here.
    CAutoUpdater::fileBounds.manifest = {GzipBound(2 * kMiB), 2 * kMiB};
    CAutoUpdater::fileBounds.patchIndex = {GzipBound(2 * kMiB), 2 * kMiB};
    CFtpDownloader::transferTimings.stallMs = 2000;
  }
};

// Each of the server's files, and client files and patches, sent without end or announced
// as huge: the attempt fails as a broken transfer that names the bound, and the run never
// holds more than the bound of any of them.
TEST_F(HostileMirrorTest, EveryTransferIsBoundedBeforeItStarts) {
  const PublishedServer::Tree v1 = {{"readme.txt", "hello\r\n"}, {"data/big.pak", test::ArchiveLike(1200 * 1024, 2)}};
  PublishedServer::Tree v2 = v1;
  v2["data/big.pak"] = test::Revised(v1.at("data/big.pak"), 3);
  v2["readme.txt"] = "hello again\r\n";
  // The whole file of big.pak may come when its patch fails: its staging is bound by its own size.
  const int64_t listed = static_cast<int64_t>(v2["data/big.pak"].size());
  const struct {
    const char* label;
    const char* target;  // below run_dest/; "PATCH" is the patch of big.pak
    int exitCode;        // what the run comes to (-1: it returned)
    bool broken;         // the run names the bound as its cause (else it does without the target)
    int64_t bound;       // the most it may take of the target
    const char* config;  // more of Update.cfg
  } cases[] = {
      {"ver", "ver", -1, true, CAutoUpdater::fileBounds.version.wire, ""},
      {"the manifest", "VerComp.dat", 3, true, CAutoUpdater::fileBounds.manifest.wire, ""},
      {"the patch index", kPatchIndex, -1, false, CAutoUpdater::fileBounds.patchIndex.wire, ""},
      {"a client file listed at 1.2 MiB", "data/big.pak", 2, true, GzipBound(listed), "patches=0\n"},
      {"a patch whose index claims 50 MB", "PATCH", -1, false, listed, ""},
  };
  for (const Transport transport : test::kEveryTransport) {
    for (const char* mode : {"endless", "huge"}) {
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + mode + " over " + test::TransportName(transport));
        test::ScopedWorkDir install;
        PublishedServer published(v1, "v1", {}, transport, /*patches=*/true);
        published.WriteConfig();
        test::RecordingPort first;
        ASSERT_EQ(Run(first), -1);
        published.Republish(v2, "v2");
        std::string target = std::string("run_dest/") + c.target;
        if (std::string(c.target) == "PATCH") {
          const std::string line = FirstPatchLine(published.root());
          const std::string from = line.substr(0, 32), to = line.substr(33, 32);
          target = "run_dest/" + PatchPath(from, to);
          WriteFile(published.root() + "/run_dest/" + kPatchIndex,
                    test::Gzip(std::string(kPatchIndexFirstLine) + "\r\n" + from + "," + to + ",50000000,60000000\r\n"));
        }
        test::UpdatePeer hostile(published.root(), {std::string(mode) + ":" + target}, "qim_tel", transport);
        WriteFile("Update.cfg", "server_ip=" + hostile.entry() + "\n" + hostile.configLines() + c.config);
        test::RecordingPort port;
        LargestStaging staging;
        const uint32_t start = GetTickCount();
        EXPECT_EQ(Run(port), c.exitCode);
        const int64_t held = staging.Stop();
        EXPECT_LT(GetTickCount() - start, 60000u);
        EXPECT_LE(held, std::max(c.bound, GzipBound(listed))) << "a staging file of " << held << " bytes";
        const std::string cause = runReport.failureDetail.Get();
        // Over FTP the file's size is asked first, and libcurl reads no further than it: an
        // endless file breaks off there (a size that is a lie is the "huge" case).
        const bool toldSize = transport == Transport::Ftp && std::string(mode) == "endless";
        if (c.broken && !toldSize) {
          EXPECT_NE(cause.find(target + " from " + hostile.entry() + " is larger than it can be (more than " +
                               std::to_string(c.bound) + " bytes)"),
                    std::string::npos)
              << cause;
        } else if (!c.broken) {
          // A patch index or a patch that cannot be used leaves the whole files to come.
          EXPECT_TRUE(test::ReadTree(".") == v2);
        }
      }
    }
  }
}

// The manifest's patch, sent without end or announced as huge, stops at the manifest's own
// bound whatever the index claims, and the whole manifest comes instead; the content a patch
// makes is held to that bound too, on both sides of its edge.
TEST_F(HostileMirrorTest, TheManifestsPatchIsBoundLikeTheManifest) {
  PublishedServer::Tree v1;
  for (int k = 0; k < 400; ++k) v1["data/file" + std::to_string(k) + ".txt"] = "file " + std::to_string(k) + "\r\n";
  PublishedServer::Tree v2 = v1;
  v2["data/file5.txt"] = "changed\r\n";
  for (const char* mode : {"endless", "huge"}) {
    SCOPED_TRACE(mode);
    test::ScopedWorkDir install;
    PublishedServer published(v1, "v1", {}, Transport::Http, /*patches=*/true);
    published.WriteConfig();
    test::RecordingPort first;
    ASSERT_EQ(Run(first), -1);
    const std::string from = test::Md5Of(ReadFile(published.root() + "/run_dest/VerComp.dat"));
    published.Republish(v2, "v2");
    const std::string patch =
        "run_dest/" + PatchPath(from, test::Md5Of(ReadFile(published.root() + "/run_dest/VerComp.dat")));
    ASSERT_TRUE(fs::exists(published.root() + "/" + patch));
    test::UpdatePeer hostile(published.root(), {std::string(mode) + ":" + patch}, "qim_tel", Transport::Http);
    WriteFile("Update.cfg", "server_ip=" + hostile.entry() + "\n");
    test::RecordingPort port;
    LargestStaging staging;
    EXPECT_EQ(Run(port), -1);
    EXPECT_LE(staging.Stop(), CAutoUpdater::fileBounds.manifest.wire);
    EXPECT_TRUE(test::ReadTree(".") == v2);
    const std::vector<std::string> fetched = hostile.Retrieved();
    EXPECT_NE(std::find(fetched.begin(), fetched.end(), patch), fetched.end());
    EXPECT_NE(std::find(fetched.begin(), fetched.end(), "run_dest/VerComp.dat"), fetched.end());
  }

  test::ScopedWorkDir dir;
  const std::string old = test::RandomBytes(50000, 5);
  const std::string made = old.substr(0, 30000) + test::RandomBytes(20000, 6);
  WriteFile("old", old);
  WriteFile("new", made);
  ASSERT_TRUE(MakePatch("old", "new", "patch").made);
  for (const int64_t bound : {int64_t{50000}, int64_t{49999}}) {
    SCOPED_TRACE(bound);
    WriteFile("result", "as it was");
    LocalFile delta;
    delta.name = "patch";
    delta.fd = ::open("patch", O_RDONLY | O_CLOEXEC);
    PatchTarget target;
    target.base = "old";
    target.result = "result";
    target.maxBytes = bound;
    target.digest = test::Md5Of(made);
    std::string why;
    const bool ok = PatchInto(target, delta, nullptr, why);
    ::close(delta.fd);
    if (bound == 50000) {
      EXPECT_TRUE(ok) << why;
      EXPECT_TRUE(ReadFile("result") == made);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(why, "the patch for result does not make a file of a size it can be");
      EXPECT_EQ(ReadFile("result"), "as it was");
    }
  }
}

// A downloader of the test's own on one server.
class Downloader : public CFtpDownloader {
 public:
  explicit Downloader(const std::string& server) : CFtpDownloader("test", 1) {
    m_server = server;
    m_user = "zan";
    m_password = "qim_tel";
  }
};

// The bound of a transfer, on both sides of its edge: a file of exactly the bound comes whole,
// one byte less refuses it; whether the server announced the size or not.
TEST(HostileMirror, ATransferBoundHoldsAtItsEdge) {
  test::ScopedWorkDir dir;
  const std::string bytes = test::RandomBytes(100000, 3);
  WriteFile("server/run_dest/a.bin", bytes);
  for (const Transport transport : test::kEveryTransport) {
    test::UpdatePeer server("server", {}, "qim_tel", transport);
    for (const bool askSize : {true, false}) {
      for (const int64_t bound : {int64_t{100000}, int64_t{99999}}) {
        SCOPED_TRACE(std::string(test::TransportName(transport)) + (askSize ? ", size asked" : "") + ", bound " +
                     std::to_string(bound));
        Downloader downloader(server.entry());
        downloader.SetNetwork("", test::CertificateDir() + "/ca.pem");
        LocalFile local;
        local.name = "local";
        local.maxBytes = bound;
        const int result = downloader.FetchFileFrom("run_dest/a.bin", local, 0, askSize);
        if (bound == 100000) {
          EXPECT_EQ(result, FetchDone) << downloader.LastError();
          EXPECT_TRUE(ReadFile("local") == bytes);
        } else {
          EXPECT_EQ(result, FetchFailed);
          EXPECT_EQ(downloader.LastFailureKind(), FailureKind::Transfer);
          EXPECT_EQ(downloader.LastError(), "run_dest/a.bin from " + server.entry() +
                                                " is larger than it can be (more than 99999 bytes)");
          EXPECT_LE(fs::file_size("local"), 99999u);
        }
      }
    }
    // A size announced beyond the bound (a Content-Length, FTP's SIZE) is refused before the
    // first byte is written, not once the bytes reach the bound.
    test::UpdatePeer huge("server", {"huge:run_dest/a.bin"}, "qim_tel", transport);
    Downloader downloader(huge.entry());
    downloader.SetNetwork("", test::CertificateDir() + "/ca.pem");
    fs::remove("local");
    LocalFile local;
    local.name = "local";
    local.maxBytes = 99999;
    EXPECT_EQ(downloader.FetchFileFrom("run_dest/a.bin", local, 0, true), FetchFailed);
    EXPECT_EQ(downloader.LastError(), "run_dest/a.bin from " + huge.entry() + " is larger than it can be (more than 99999 bytes)");
    EXPECT_EQ(fs::exists("local") ? fs::file_size("local") : 0u, 0u) << test::TransportName(transport);
  }
}

// The rate floor, on both sides of its edge: a server above it delivers, one below it is
// given up after the floor's window; time held by our own rate cap is not the server's.
TEST(HostileMirror, TheRateFloorHoldsAtItsEdge) {
  test::ScopedWorkDir dir;
  WriteFile("server/run_dest/a.bin", test::RandomBytes(150000, 4));
  CFtpDownloader::transferTimings.rateWindowMs = 1000;
  for (const Transport transport : {Transport::Ftp, Transport::Http}) {
    test::UpdatePeer server("server", {"--rate=100"}, "qim_tel", transport);  // 102,400 bytes a second
    const struct {
      int64_t floor;
      uint64_t cap;  // our own rate cap, 0: none
      int result;
    } cases[] = {
        {70000, 0, FetchDone},
        {150000, 0, FetchFailed},
        {70000, 60000, FetchDone},  // held to 60,000 a second by the cap: the server is not slow
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(test::TransportName(transport)) + ", floor " + std::to_string(c.floor) + ", cap " +
                   std::to_string(c.cap));
      Downloader downloader(server.entry());
      downloader.SetRateFloor(c.floor);
      std::unique_ptr<RateLimiter> cap;
      if (c.cap != 0) cap = std::make_unique<RateLimiter>(c.cap);
      downloader.SetRateLimiter(cap.get());
      LocalFile local;
      local.name = "local";
      EXPECT_EQ(downloader.FetchFileFrom("run_dest/a.bin", local, 0), c.result) << downloader.LastError();
      if (c.result == FetchFailed) {
        EXPECT_EQ(downloader.LastFailureKind(), FailureKind::Transfer);
        EXPECT_EQ(downloader.LastError(), server.entry() + " sent run_dest/a.bin at less than 150 KB/s for 1 s (the "
                                                             "floor is min_rate in Update.cfg)");
      }
    }
  }
  CFtpDownloader::transferTimings = {};
}

// A server that drips its bytes, each block in time for the stall rule, is given up once a
// window of the floor passes, and the run ends: it can hold no run for ever.
TEST_F(HostileMirrorTest, ADripCannotHoldTheRunForEver) {
  CFtpDownloader::transferTimings.rateWindowMs = 1000;
  // Over FTP a file whose size was asked is read no further than that size: a client file
  // small enough not to be asked drips there.
  const struct {
    Transport transport;
    const char* target;
    RunOutcome outcome;
  } cases[] = {
      {Transport::Http, "run_dest/ver", RunOutcome::NoServer},
      {Transport::Https, "run_dest/ver", RunOutcome::NoServer},
      {Transport::Ftp, "run_dest/data.bin", RunOutcome::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " over " + test::TransportName(c.transport));
    test::ScopedWorkDir install;
    PublishedServer published({{"data.bin", test::RandomBytes(200000, 5)}}, "v1",
                              {std::string("drip:") + c.target + ":10000:500", "--threads"}, c.transport);
    published.WriteConfig("min_rate=50\n");
    test::RecordingPort port;
    const uint32_t start = GetTickCount();
    EXPECT_EQ(Run(port), c.outcome == RunOutcome::NoServer ? -1 : 2);
    EXPECT_LT(GetTickCount() - start, 30000u);
    EXPECT_EQ(runReport.outcome.load(), c.outcome);
    EXPECT_NE(runReport.failureDetail.Get().find(std::string(" sent ") + c.target +
                                                 " at less than 50.0 KB/s for 1 s (the floor is min_rate in Update.cfg)"),
              std::string::npos)
        << runReport.failureDetail.Get();
  }
}

// The rate floor holds the server to what it serves: the time our own cap (max_rate) holds a
// transfer back is not the server's, on the run's transfer and on its further lanes; and a lane
// is held to the floor as the run's own transfer is: a server that drips its bytes to every
// lane cannot hold the run.
TEST_F(HostileMirrorTest, TheRateFloorIsTheServersOnEveryLane) {
  CFtpDownloader::transferTimings.rateWindowMs = 1000;
  const PublishedServer::Tree client = {{"a.bin", test::RandomBytes(400000, 6)}, {"b.bin", test::RandomBytes(400000, 7)}};
  for (const Transport transport : {Transport::Ftp, Transport::Http}) {
    SCOPED_TRACE(test::TransportName(transport));
    test::ScopedWorkDir install;
    PublishedServer published(client, "v1", {}, transport);
    // Each lane gets a share of 100 KB/s; the floor asks 200 KB/s of the server, which serves
    // far more: no attempt fails (four short ones could not bring a file).
    published.WriteConfig("max_rate=100\nmin_rate=200\nparallel=2\n");
    test::RecordingPort port;
    EXPECT_EQ(Run(port), -1);
    EXPECT_EQ(runReport.outcome.load(), RunOutcome::Updated) << runReport.failureDetail.Get();
    EXPECT_TRUE(test::ReadTree(".") == client);
    const std::vector<std::string> asked = published.peer().Retrieved();
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "run_dest/a.bin"), 1);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "run_dest/b.bin"), 1);
  }
  test::ScopedWorkDir install;
  const PublishedServer::Tree large = {{"a.bin", test::RandomBytes(2 << 20, 8)}, {"b.bin", test::RandomBytes(2 << 20, 9)}};
  PublishedServer published(large, "v1", {"drip:run_dest/a.bin:1000:100", "drip:run_dest/b.bin:1000:100"}, Transport::Http);
  published.WriteConfig("min_rate=50\nparallel=2\n");
  test::RecordingPort port;
  const uint32_t start = GetTickCount();
  EXPECT_EQ(Run(port), 2);
  EXPECT_LT(GetTickCount() - start, 30000u) << "a lane without the floor holds the run until the drip's end";
  EXPECT_NE(runReport.failureDetail.Get().find(" at less than 50.0 KB/s for 1 s"), std::string::npos)
      << runReport.failureDetail.Get();
}

// A file refused while the server's ver says nothing (an empty release text, as a mirror being
// synced may serve a moment): the release counts as unchanged, the file is left out for the next
// run, and the run ends without starting over.
TEST_F(HostileMirrorTest, AnEmptyReleaseTextIsNoNewRelease) {
  PublishedServer published({{"a.txt", "alpha"}, {"b.txt", "beta"}}, "v1", {"refuse:run_dest/b.txt"});
  published.WriteConfig();
  test::RecordingPort port;
  port.onAgreement = [&] { WriteFile(published.root() + "/run_dest/ver", test::Gzip("\r\n")); };
  EXPECT_EQ(Run(port), -1);
  EXPECT_EQ(runReport.outcome.load(), RunOutcome::Updated);
  EXPECT_EQ(launcherState.skippedFiles.Get().size(), 1u);
  const std::vector<std::string> asked = published.peer().Retrieved();
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "run_dest/ver"), 2) << "the check's, and one ask whether it changed";
}

// Only the first line of ver is the release: ver.rec keeps it and nothing of what a server
// padded the file with. A ver of exactly its bound unpacked is taken; one byte more is not.
TEST_F(HostileMirrorTest, VerRecHoldsTheFirstLineOnly) {
  const int64_t bound = CAutoUpdater::fileBounds.version.unpacked;
  const struct {
    int64_t size;  // of the unpacked ver
    bool taken;
  } cases[] = {{bound, true}, {bound + 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    test::ScopedWorkDir install;
    PublishedServer published({{"readme.txt", "hello"}}, "v2");
    std::string ver = "v2\r\n";
    ver += std::string(static_cast<size_t>(c.size) - ver.size() - 2, '#') + "\r\n";
    WriteFile(published.root() + "/run_dest/ver", test::Gzip(ver));
    published.WriteConfig();
    test::RecordingPort port;
    EXPECT_EQ(Run(port), -1);
    if (c.taken) {
      EXPECT_EQ(runReport.outcome.load(), RunOutcome::Updated);
      EXPECT_EQ(ReadFile("ver.rec"), "v2\r\n");
    } else {
      EXPECT_EQ(runReport.outcome.load(), RunOutcome::NoServer);
      EXPECT_NE(runReport.failureDetail.Get().find(": the unpacked run_dest/ver is larger than the 65536 bytes it can be"),
                std::string::npos)
          << runReport.failureDetail.Get();
      EXPECT_FALSE(test::Exists("ver.rec"));
    }
  }
}

// A release published onto the folder being served while a player updates from it: the
// files that no longer match make the launcher ask the release again, and the run starts
// over with the new one, ending updated to it.
TEST(HostileMirror, AReleasePublishedDuringAnUpdateIsTakenUp) {
  test::ScopedWorkDir dir;
  PublishedServer::Tree r1, r2, r3;
  for (int i = 0; i < 4; ++i) r1["data/part" + std::to_string(i) + ".pak"] = test::RandomBytes(300000, 10 + i);
  r1["readme.txt"] = "r1";
  r2 = r1;
  r3 = r1;
  for (int i = 0; i < 4; ++i) {
    r2["data/part" + std::to_string(i) + ".pak"] = test::RandomBytes(300000, 20 + i);
    r3["data/part" + std::to_string(i) + ".pak"] = test::RandomBytes(300000, 30 + i);
  }
  r2["readme.txt"] = "r2";
  r3["readme.txt"] = "r3";
  PublishedServer server(r1, "r1", {"--rate=300"});
  fs::create_directories("install");
  std::string manifest = "run_dest\r\n";
  for (const auto& [name, content] : r1) {
    WriteFile("install/" + name, content);
    manifest += name + "," + test::Md5Of(content) + "," + std::to_string(content.size()) + "\r\n";
  }
  WriteFile("install/VerInfo.rec", manifest);
  WriteFile("install/ver.rec", "r1\r\n");
  server.Republish(r2, "r2");
  fs::current_path("install");
  server.WriteConfig("patches=0\n");
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int output = ::open("../output", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(output, 1);
    ::dup2(output, 2);
    ::execl(WYN_UPDATE_BIN, WYN_UPDATE_BIN, "--accept-agreement", "-v", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  fs::current_path("..");
  ::usleep(1500000);
  server.Republish(r3, "r3");
  int status = 0;
  ::waitpid(pid, &status, 0);
  const std::string out = ReadFile("output");
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << out;
  EXPECT_NE(out.find("the server's release changed during the update: starting over with it"), std::string::npos) << out;
  EXPECT_NE(out.find("wyn-update: updated to r3: "), std::string::npos) << out;
  EXPECT_TRUE(test::ReadTree("install") == r3);
  EXPECT_EQ(ReadFile("install/ver.rec"), "r3\r\n");
}

// wyn-update in the current directory (an installation below the test's folder): its exit
// code, output and the most memory it held.
int UpdateMeasured(std::string& out, long& peakKiB) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int output = ::open("../wyn-update.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int input = ::open("/dev/null", O_RDONLY);
    ::dup2(input, 0);
    ::dup2(output, 1);
    ::dup2(output, 2);
    ::execl(WYN_UPDATE_BIN, WYN_UPDATE_BIN, "--accept-agreement", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  peakKiB = usage.ru_maxrss;
  out = ReadFile("../wyn-update.out");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The README's recipe for copying a publish to the served folder with rsync
// (packaging/examples/sync-rsync.sh), slowed down, with a player updating during the copy:
// the player ends with a whole release, never with files missing, and the next run with the
// new one.
TEST(HostileMirror, TheRsyncRecipeIsSafeDuringAnUpdate) {
  test::ScopedWorkDir dir;
  ASSERT_EQ(test::RunCommand("minisign -G -W -p publisher.pub -s publisher.key >/dev/null"), 0);
  const std::string pub = ReadFile("publisher.pub");
  const std::string key = pub.substr(pub.find('\n') + 1, 56);
  PublishedServer::Tree r0, r1, r2;
  for (int i = 0; i < 5; ++i) {
    const std::string name = "data/part" + std::to_string(i) + ".pak";
    r0[name] = test::RandomBytes(250000, 70 + i);
    r1[name] = test::RandomBytes(250000, 80 + i);
    if (i > 0) r2[name] = test::RandomBytes(250000, 90 + i);  // part0 goes
  }
  r2["data/new.pak"] = test::RandomBytes(250000, 99);
  const auto publish = [&](const PublishedServer::Tree& tree, const std::string& release, const std::string& more) {
    fs::remove_all("client");
    for (const auto& [name, content] : tree) WriteFile("client/" + name, content);
    std::string out;
    ASSERT_EQ(test::RunCommand(std::string(WYN_PUBLISH_BIN) + " client site --no-torrent --release " + release +
                                   " --sign publisher.key" + more,
                               &out),
              0)
        << out;
  };
  const std::string sync = std::string(WYN_SOURCE_DIR) + "/packaging/examples/sync-rsync.sh site served";
  fs::create_directories("install");
  publish(r0, "r0", " --seed-manifest install/VerInfo.rec");
  for (const auto& [name, content] : r0) WriteFile("install/" + name, content);
  publish(r1, "r1", "");
  ASSERT_EQ(test::RunCommand(sync), 0);
  publish(r2, "r2", "");
  test::UpdatePeer server("served", {"--rate=400"}, "qim_tel", Transport::Http);
  WriteFile("install/Update.cfg", "server_ip=" + server.entry() + "\nrelease_key=" + key + "\nremove_retired=1\n");

  const pid_t copy = test::SpawnQuiet({"/bin/sh", "-c", sync + " --bwlimit=400"});
  ::usleep(700000);
  fs::current_path("install");
  std::string out;
  long peak = 0;
  const int code = UpdateMeasured(out, peak);
  fs::current_path("..");
  EXPECT_EQ(test::WaitForExit(copy), 0);
  EXPECT_EQ(code, 0) << out;
  const PublishedServer::Tree installed = test::ReadTree("install");
  EXPECT_TRUE(installed == r1 || installed == r2) << out;

  EXPECT_EQ(ReadFile("install/ver.rec"), installed == r2 ? "r2\r\n" : "r1\r\n");
  fs::current_path("install");
  EXPECT_EQ(UpdateMeasured(out, peak), 0) << out;
  fs::current_path("..");
  EXPECT_TRUE(test::ReadTree("install") == r2) << out;
  EXPECT_FALSE(test::Exists("served/.wyn-history"));
  EXPECT_FALSE(test::Exists("served/run_dest/data/part0.pak"));
}

// Files that unpack to far more than they can be: the unpacking stops at the bound (the
// listed size of a client file, the fixed bound of the server's own), nothing of the excess
// is written or held, and the memory stays flat.
class HostileFiles : public ::testing::TestWithParam<Transport> {};

TEST_P(HostileFiles, StopAtTheirBound) {
  const Transport transport = GetParam();
  const PublishedServer::Tree v1 = {{"readme.txt", "0123456789"}, {"data/a.bin", test::RandomBytes(300000, 1)}};
  PublishedServer::Tree v2 = v1;
  v2["data/a.bin"] = test::Revised(v1.at("data/a.bin"), 2);
  v2["readme.txt"] = "9876543210";
  const std::string bomb = Bomb(600 * kMiB);  // about 600 KB
  ASSERT_LT(bomb.size(), 1u << 20);
  const struct {
    const char* label;
    std::string file;   // below run_dest/
    std::string served;  // its content; empty: as published, from a server that sends it without end
    std::string rule;    // the path sent without end (over FTP, with a size that is a lie: libcurl reads no more
                         // than the size it was told)
    int exitCode;
    std::string said;    // in the last line
  } cases[] = {
      {"ver", "ver", Bomb(60 * kMiB), "", 7, "the unpacked run_dest/ver is larger than the 65536 bytes it can be"},
      {"release.sig", "release.sig", Bomb(60 * kMiB), "", 7,
       "the unpacked run_dest/release.sig is larger than the 65536 bytes it can be"},
      {"release.sig without end", "release.sig", "", "run_dest/release.sig", 7,
       "run_dest/release.sig from "},
      {"the patch index", kPatchIndex, bomb, "", 0, "updated to v2: 2 files"},
      {"a file listed at 10 bytes", "readme.txt", Bomb(3 * kMiB), "", 2,
       "the unpacked readme.txt is larger than the 10 bytes"},
  };
  {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.label) + " over " + test::TransportName(transport));
      test::ScopedWorkDir dir;
      ASSERT_EQ(test::RunCommand("minisign -G -W -p publisher.pub -s publisher.key >/dev/null"), 0);
      const std::string pub = ReadFile("publisher.pub");
      const std::string key = pub.substr(pub.find('\n') + 1, 56);
      fs::create_directories("client");
      const auto publish = [&](const PublishedServer::Tree& tree, const std::string& release) {
        fs::remove_all("client");
        for (const auto& [name, content] : tree) WriteFile("client/" + name, content);
        std::string out;
        ASSERT_EQ(test::RunCommand(std::string(WYN_PUBLISH_BIN) + " client server --no-torrent --release " + release +
                                       " --sign publisher.key",
                                   &out),
                  0)
            << out;
      };
      publish(v1, "v1");
      test::UpdatePeer server("server", {}, "qim_tel", transport);
      fs::create_directories("install");
      WriteFile("install/Update.cfg",
                "server_ip=" + server.entry() + "\n" + server.configLines() + "release_key=" + key + "\n");
      fs::current_path("install");
      std::string out;
      long peak = 0;
      ASSERT_EQ(UpdateMeasured(out, peak), 0) << out;
      const long baseline = peak;
      fs::current_path("..");
      publish(v2, "v2");
      if (!c.served.empty()) WriteFile("server/run_dest/" + c.file, c.served);
      std::unique_ptr<test::UpdatePeer> hostile;
      if (!c.rule.empty()) {
        const std::string rule = (transport == Transport::Ftp ? "huge:" : "endless:") + c.rule;
        hostile = std::make_unique<test::UpdatePeer>("server", Strings{rule, "--threads"}, "qim_tel", transport);
        WriteFile("install/Update.cfg",
                  "server_ip=" + hostile->entry() + "\n" + hostile->configLines() + "release_key=" + key + "\n");
      }
      fs::current_path("install");
      EXPECT_EQ(UpdateMeasured(out, peak), c.exitCode) << out;
      const std::string last = out.substr(out.rfind('\n', out.size() - 2) + 1);
      EXPECT_NE(last.find(c.said), std::string::npos) << out;
      EXPECT_LT(peak, baseline + 16 * 1024) << "peak " << peak << " KiB against " << baseline << " KiB";
      fs::current_path("..");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(HostileMirror, HostileFiles, ::testing::Values(Transport::Ftp, Transport::Https),
                         [](const ::testing::TestParamInfo<Transport>& info) {
                           return std::string(test::TransportName(info.param));
                         });

}  // namespace
}  // namespace wyn
