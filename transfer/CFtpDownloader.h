#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/LocalFile.h"
#include "transfer/WebScheme.h"

typedef void CURL;
typedef void CURLM;

namespace wyn {

class RateLimiter;
class SchemeUnit;
struct ServerAddress;
struct TransferState;

// Result of FetchFile.
enum FetchResult : int {
  FetchDone = 0,          // the whole file was copied; the connection stays open
  FetchFailed = 1,        // the transfer failed, stalled or ended short; connection dropped
  FetchRefused = 2,       // the server answered the file's request with a negative reply (4xx, 5xx)
  FetchNoConnection = 3,  // no connection (or login) could be made
  FetchOpenFailed = 4,    // the remote file could not be opened for another reason; dropped
};

// What kind of failure the last transfer met, from the most telling to the least: what a
// server said (it refused the file, or the login) tells more than a server that could not
// be reached at all. A local failure is the installation's, not the server's.
enum class FailureKind : int {
  None = 0,
  Local,        // the local file could not be written
  Configuration,  // the configuration names nothing that can work (no usable server, a bad key of trust)
  Untrusted,    // what the server sent is not what the publisher signed
  Refused,      // the server answered the file's request with a refusal
  Login,        // the server refused the login
  Transfer,     // the transfer broke off, stalled, or came short
  Unreachable,  // no connection could be made (refused, unknown host, no answer)
};

// The internet session could not be created.
class InternetSessionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The transfer engine: fetches remote files from one update server over one connection that
// is opened when first needed and kept across calls. The data arrive in blocks of 16 KB; a
// transfer that completes no block for m_stallTimeout ms, or brings less than the rate floor,
// or more than its bound, is aborted; a transfer cut short goes on from its bytes. What
// differs from one scheme to another (an FTP server; a web server, CDN or bucket over HTTP or
// HTTPS) is the scheme unit's (transfer/SchemeUnit.h: setting up the handle, reading the
// answer, how a refusal looks, how to go on, the words of a failure); the results are the same.
class CFtpDownloader {
 public:
  static constexpr size_t kBlockSize = 16384;
  static constexpr int kMaxRedirects = kMostRedirects;  // web servers: redirects followed for one file

  // The shipped time-outs; shortened only by tests.
  struct Timings {
    int32_t stallMs = 5000;    // longest time without a completed block
    int32_t connectMs = 5000;  // connect and control-reply time-out
    int32_t rateWindowMs = 30000;  // the window over which a transfer's rate is held to the floor
  };
  static Timings transferTimings;

  CFtpDownloader(std::string agent, uint32_t context);
  virtual ~CFtpDownloader();
  CFtpDownloader(const CFtpDownloader&) = delete;
  CFtpDownloader& operator=(const CFtpDownloader&) = delete;

  void SetHooksEnabled(int on) { m_hooksEnabled = on; }
  int HooksEnabled() const { return m_hooksEnabled; }
  // Copies the remote file (relative to the FTP login directory) into localPath.
  int FetchFile(const std::string& remotePath, const std::string& localPath, bool passive = true,
                uint32_t transferFlags = 0, uint32_t context = 1);
  // The same into an open file, going on from its first offset bytes (they came from an
  // earlier attempt). A server that will not resume sends the whole file again. The file ends
  // where the transfer's bytes end. Without askSize the server is not asked for the file's
  // size first (one exchange less per file; a transfer cut short then shows only in what it
  // brought).
  int FetchFileFrom(const std::string& remotePath, const LocalFile& local, int64_t offset, bool askSize = true);
  // What OnFileBegin names instead of the remote path while set (a patch is fetched for a file:
  // the file is named, not the patch).
  void ShowAs(const std::string& remotePath) { m_shownPath = remotePath; }

  // Transfers wait here to keep a common rate (none when null).
  void SetRateLimiter(RateLimiter* limiter) { m_rateLimiter = limiter; }
  // The least a server must deliver, in bytes per second averaged over each window of
  // transferTimings.rateWindowMs, time held by the rate cap left out; 0: no floor. A transfer
  // below it fails as a broken one, so a server that drips its bytes cannot hold a run for
  // longer than the sizes and this floor allow.
  void SetRateFloor(int64_t bytesPerSecond) { m_rateFloor = bytesPerSecond; }
  // The proxy for every transfer ("http://host:port", "socks5h://host:port"; empty: the
  // environment's http_proxy, https_proxy and no_proxy, as libcurl reads them), and a PEM
  // file of the CAs that web servers' certificates are checked against (empty: the system's).
  void SetNetwork(const std::string& proxy, const std::string& caFile) {
    m_proxy = proxy;
    m_caFile = caFile;
  }

  // Why the last transfer failed, in words (the server, its reply or the system's error text,
  // the file); empty after a transfer that succeeded.
  const std::string& LastError() const { return m_lastError; }
  FailureKind LastFailureKind() const { return m_lastKind; }
  // The last transfer was ended because the player paused the download (playerControls):
  // no failure of the server's; it goes on from its bytes once resumed.
  bool PausedByPlayer() const { return m_pausedByPlayer; }

 protected:
  // Hooks, called only while enabled. OnBlockRead gets the block's bytes and the
  // milliseconds the server took to deliver them.
  virtual int OnFileBegin(const std::string& remotePath);
  virtual int OnBlockRead(uint32_t bytes, uint32_t milliseconds);
  virtual int OnFileDone(const std::string& remotePath, const std::string& localPath);
  virtual int OnFileMissing(const std::string& remotePath, const std::string& localPath);
  virtual int OnFileAborted(const std::string& remotePath, int64_t bytes);

  std::string m_server;    // an Update.cfg entry: "host[:port]", "ftp://...", "http(s)://..."
  std::string m_user;
  std::string m_password;  // never logged or shown
  int32_t m_stallTimeout = transferTimings.stallMs;
  int32_t m_connectTimeout = transferTimings.connectMs;
  int32_t m_rateWindow = transferTimings.rateWindowMs;
  int m_hooksEnabled = 0;
  std::atomic<int64_t> m_fileBytes{0};  // this transfer's bytes: a file may pass 2 GiB
  // The size the server announced for the file under way (its SIZE reply); -1 when unknown.
  std::atomic<int64_t> m_fileSize{-1};
  // Bytes of the file that were already there when the transfer began (a resumed transfer).
  int64_t m_resumeOffset = 0;

 private:
  static size_t WriteCallback(char* data, size_t size, size_t count, void* self);
  static size_t HeaderCallback(char* data, size_t size, size_t count, void* self);
  static int ProgressCallback(void* self, long long, long long, long long, long long);

  void OpenSession();
  void CloseSession();
  int Perform();
  int Transfer1(const std::string& remotePath, const LocalFile& local, bool passive, int64_t offset,
                bool askSize, bool& restRefused, bool announce = true);
  void DropConnection();
  bool ConfigureTransfer(const ServerAddress& address, const std::string& remotePath, bool passive, int64_t offset,
                         bool askSize);
  void OnAnswerLine(TransferState& t, std::string_view line);
  std::string DescribeFailure(int result, int code, const TransferState& t, const ServerAddress& address,
                              long osError) const;
  static FailureKind KindOf(int result, int code, const TransferState& t);
  std::string ProxyName() const;
  std::string WithoutProxyLogins(std::string text) const;
  void ConnectionStands();
  bool CompleteBlock();
  bool TooSlow(TransferState& t) const;
  void Hold(TransferState& t, uint32_t ms);

  std::string m_agent;
  CURL* m_curl = nullptr;
  CURLM* m_multi = nullptr;  // holds the kept connection
  bool m_connected = false;        // a logged-in control connection is held
  std::string m_connectedServer;   // the server of that connection
  std::vector<char> m_buffer;
  TransferState* m_transfer = nullptr;  // the transfer under way, inside FetchFile only
  const SchemeUnit* m_scheme = nullptr;  // the unit of its server's scheme
  RateLimiter* m_rateLimiter = nullptr;
  int64_t m_rateFloor = 0;
  std::string m_proxy;
  std::string m_caFile;
  std::string m_shownPath;
  char m_errorText[256] = {};  // libcurl's own words for its last failure
  std::string m_lastError;
  FailureKind m_lastKind = FailureKind::None;
  bool m_pausedByPlayer = false;
};

}  // namespace wyn
