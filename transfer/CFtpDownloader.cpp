#include "transfer/CFtpDownloader.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "platform/AtomicFile.h"
#include "platform/CText.h"
#include "platform/TickCount.h"
#include "transfer/SchemeUnit.h"
#include "transfer/ServerAddress.h"
#include "transfer/TransferState.h"
#include "state/PlayerControls.h"
#include "state/ProgressText.h"
#include "transfer/RateLimiter.h"

namespace wyn {

CFtpDownloader::Timings CFtpDownloader::transferTimings;

namespace {

// The proxies the environment may set for libcurl (the ones that are set).
std::vector<std::string> EnvironmentProxies() {
  std::vector<std::string> proxies;
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
    if (const char* value = std::getenv(name)) proxies.push_back(value);
  }
  return proxies;
}

// A connection of ours is closed at once (reset) instead of lingering: each file's data
// connection would otherwise leave a socket waiting out its close on both ends for a minute,
// and thousands of them slow down every new connection on the machine. Nothing is lost: a
// data connection is closed only after its last byte was read, the control connection only
// when it is done with or given up.
int CloseWithoutLinger(void*, curl_socket_t socket, curlsocktype) {
  const linger abortive{1, 0};
  ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  return CURL_SOCKOPT_OK;
}

}  // namespace


CFtpDownloader::CFtpDownloader(std::string agent, uint32_t /*context*/)
    : m_agent(std::move(agent)), m_buffer(kBlockSize) {
  static std::once_flag globalInit;
  std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  OpenSession();
  if (m_curl == nullptr) throw InternetSessionError("the internet session could not be created");
}

CFtpDownloader::~CFtpDownloader() { CloseSession(); }

void CFtpDownloader::OpenSession() {
  m_curl = curl_easy_init();
  m_multi = curl_multi_init();
  if (m_curl == nullptr || m_multi == nullptr) CloseSession();
}

void CFtpDownloader::CloseSession() {
  if (m_multi != nullptr) curl_multi_cleanup(m_multi);
  if (m_curl != nullptr) curl_easy_cleanup(m_curl);
  m_multi = nullptr;
  m_curl = nullptr;
}

void CFtpDownloader::DropConnection() {
  // New handles own no connection: the next transfer connects afresh.
  CloseSession();
  OpenSession();
  m_connected = false;
  m_connectedServer.clear();
}

int CFtpDownloader::OnFileBegin(const std::string&) { return 0; }
int CFtpDownloader::OnBlockRead(uint32_t, uint32_t) { return 0; }
int CFtpDownloader::OnFileDone(const std::string&, const std::string&) { return 0; }
int CFtpDownloader::OnFileMissing(const std::string&, const std::string&) { return 0; }
int CFtpDownloader::OnFileAborted(const std::string&, int64_t) { return 0; }

// The proxy as messages name it: never with its password.
std::string CFtpDownloader::ProxyName() const {
  return m_proxy.empty() ? "the proxy of the environment" : "the proxy " + ShownEntry(m_proxy);
}

// A proxy's login never reaches a message, whatever libcurl's own words quote: the user name
// and password of the proxy set, and of the environment's, are left out wherever they stand.
std::string CFtpDownloader::WithoutProxyLogins(std::string text) const {
  std::vector<std::string> proxies = EnvironmentProxies();
  proxies.push_back(m_proxy);
  for (const std::string& proxy : proxies) {
    const size_t start = proxy.find("://") == std::string::npos ? 0 : proxy.find("://") + 3;
    const size_t at = proxy.rfind('@');
    if (at == std::string::npos || at < start) continue;
    const std::string login = proxy.substr(start, at - start);
    const size_t colon = login.find(':');
    for (const std::string& secret : {login, colon == std::string::npos ? std::string() : login.substr(colon + 1)}) {
      if (secret.empty()) continue;
      for (size_t found; (found = text.find(secret)) != std::string::npos;) text.replace(found, secret.size(), "***");
    }
  }
  return text;
}

bool CFtpDownloader::ConfigureTransfer(const ServerAddress& address, const std::string& remotePath, bool passive,
                                       int64_t offset, bool askSize) {
  CURL* c = m_curl;
  const std::string url = FileUrl(address, remotePath);
  const TransferSetup setup{m_user, m_password, m_connectTimeout, passive};
  const bool ok = curl_easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK &&
                  curl_easy_setopt(c, CURLOPT_PROXY, m_proxy.empty() ? nullptr : m_proxy.c_str()) == CURLE_OK &&
                  curl_easy_setopt(c, CURLOPT_CAINFO, m_caFile.empty() ? nullptr : m_caFile.c_str()) == CURLE_OK &&
                  SchemeOf(address).Configure(c, address, setup, offset, askSize);
  return ok && curl_easy_setopt(c, CURLOPT_USERAGENT, m_agent.c_str()) == CURLE_OK &&
         curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_connectTimeout)) == CURLE_OK &&
         curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(kBlockSize)) == CURLE_OK &&
         curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
         curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &CFtpDownloader::WriteCallback) == CURLE_OK &&
         curl_easy_setopt(c, CURLOPT_WRITEDATA, this) == CURLE_OK &&
         curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &CFtpDownloader::HeaderCallback) == CURLE_OK &&
         curl_easy_setopt(c, CURLOPT_HEADERDATA, this) == CURLE_OK &&
         curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &CFtpDownloader::ProgressCallback) == CURLE_OK &&
         curl_easy_setopt(c, CURLOPT_XFERINFODATA, this) == CURLE_OK &&
         curl_easy_setopt(c, CURLOPT_SOCKOPTFUNCTION, &CloseWithoutLinger) == CURLE_OK &&
         curl_easy_setopt(c, CURLOPT_ERRORBUFFER, m_errorText) == CURLE_OK &&
         curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
}

void CFtpDownloader::ConnectionStands() {
  TransferState& t = *m_transfer;
  if (t.begun) return;
  t.begun = true;
  if (m_hooksEnabled && t.announce) OnFileBegin(m_shownPath.empty() ? t.remotePath : m_shownPath);
  // A failure to open shows up as a write failure.
  if (!LocalFileIsOpen(t.local) && t.local.openError == 0) {
    t.local.fd = OpenForRewrite(t.local.name);
    t.local.openError = t.local.fd < 0 ? errno : 0;
    t.ownsFile = t.local.fd >= 0;
  }
  // A resumed transfer keeps the bytes of the earlier attempt and writes the rest after them.
  t.position = t.offset;
  if (!LocalFileIsOpen(t.local)) t.writeError = t.local.openError;
}

// What a line of the server's answer means, as its scheme reads it.
void CFtpDownloader::OnAnswerLine(TransferState& t, std::string_view line) {
  switch (m_scheme->ReadHeader(t, line)) {
    case HeaderMeaning::LoggedIn:
      t.loggedIn = true;
      ConnectionStands();
      break;
    case HeaderMeaning::DataComesWhole:
      t.offset = 0;
      m_resumeOffset = 0;
      [[fallthrough]];
    case HeaderMeaning::DataComes:
      ConnectionStands();
      t.dataStarted = true;
      t.blockStart = t.lastBlockTick = GetTickCount();
      if (!m_scheme->ClockFromRequest()) t.windowStart = t.lastBlockTick;
      break;
    case HeaderMeaning::Nothing: break;
  }
}

bool CFtpDownloader::CompleteBlock() {
  TransferState& t = *m_transfer;
  if (t.local.maxBytes >= 0 && t.position + static_cast<int64_t>(t.fill) > t.local.maxBytes) {
    t.overBound = true;
    return false;
  }
  if (!LocalFileIsOpen(t.local) || !LocalFileWrite(t.local, m_buffer.data(), t.fill, t.position)) {
    if (LocalFileIsOpen(t.local)) t.writeError = errno;
    t.writeFailed = true;
    return false;
  }
  t.position += static_cast<int64_t>(t.fill);
  m_fileBytes += static_cast<int64_t>(t.fill);
  const uint32_t now = GetTickCount();
  if (m_hooksEnabled) OnBlockRead(static_cast<uint32_t>(t.fill), now - t.blockStart);
  t.blockStart = t.lastBlockTick = now;
  t.fill = 0;
  return true;
}

size_t CFtpDownloader::WriteCallback(char* data, size_t size, size_t count, void* self) {
  auto* d = static_cast<CFtpDownloader*>(self);
  TransferState& t = *d->m_transfer;
  if (!t.dataStarted) {
    d->ConnectionStands();
    t.dataStarted = true;
  }
  if (d->m_fileSize < 0) {
    // The size the server announced (its SIZE reply), of what is left when going on.
    curl_off_t announced = -1;
    curl_easy_getinfo(d->m_curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced >= 0) d->m_fileSize = t.offset + announced;
    // A file announced larger than it can be is not taken at all.
    if (t.local.maxBytes >= 0 && d->m_fileSize > t.local.maxBytes) {
      t.overBound = true;
      return 0;
    }
  }
  size_t n = size * count;
  t.windowBytes += static_cast<int64_t>(n);
  // Held to the common rate; the time held is not the server's, so it is no stall.
  if (d->m_rateLimiter != nullptr) d->Hold(t, d->m_rateLimiter->Take(n));
  while (n > 0) {
    const size_t take = std::min(n, kBlockSize - t.fill);
    std::copy(data, data + take, d->m_buffer.data() + t.fill);
    t.fill += take;
    data += take;
    n -= take;
    if (t.fill == kBlockSize && !d->CompleteBlock()) return 0;  // aborts with a write error
  }
  return size * count;
}

size_t CFtpDownloader::HeaderCallback(char* data, size_t size, size_t count, void* self) {
  auto* d = static_cast<CFtpDownloader*>(self);
  const size_t n = size * count;
  size_t length = n;
  while (length > 0 && (data[length - 1] == '\r' || data[length - 1] == '\n')) --length;
  if (d->m_transfer != nullptr) d->OnAnswerLine(*d->m_transfer, std::string_view(data, length));
  return n;
}

int CFtpDownloader::ProgressCallback(void* self, long long, long long, long long, long long) {
  auto* d = static_cast<CFtpDownloader*>(self);
  TransferState& t = *d->m_transfer;
  if ((t.dataStarted || d->m_scheme->ClockFromRequest()) &&
      GetTickCount() - t.lastBlockTick > static_cast<uint32_t>(d->m_stallTimeout)) {
    t.stalled = true;
    return 1;  // aborts the transfer; the connection is dropped below
  }
  if (d->TooSlow(t)) {
    t.tooSlow = true;
    return 1;
  }
  // A paused download holds no connection: what came is kept, and goes on once resumed.
  if (playerControls.Paused()) {
    t.paused = true;
    return 1;
  }
  return 0;
}

// Each window of the transfer, the time the rate cap held it left out, must have brought the
// floor's bytes; a window that did starts the next.
bool CFtpDownloader::TooSlow(TransferState& t) const {
  if (m_rateFloor <= 0 || t.windowStart == 0) return false;
  const uint32_t now = GetTickCount();
  const uint32_t spent = now - t.windowStart;
  const uint32_t served = spent > t.windowHeld ? spent - t.windowHeld : 0;
  if (served < static_cast<uint32_t>(m_rateWindow)) return false;
  if (t.windowBytes * 1000 < m_rateFloor * static_cast<int64_t>(served)) return true;
  t.windowStart = now;
  t.windowBytes = 0;
  t.windowHeld = 0;
  return false;
}

// Time the transfer was held on our side (the rate cap): neither a stall nor a slow server.
void CFtpDownloader::Hold(TransferState& t, uint32_t ms) {
  t.lastBlockTick += ms;
  t.windowHeld += ms;
}

// Runs the transfer. libcurl is called again at once when it says so, and after a short nap
// when it holds no socket to wait on: between the passive-mode reply and the data connection
// it has work to do without always saying so, and a wait for its time-out would cost every
// file a pause. Otherwise the wait is on its sockets, kept short so that a stall is seen in
// time.
int CFtpDownloader::Perform() {
  constexpr long kWaitMs = 5;
  constexpr useconds_t kNapUs = 100;
  if (curl_multi_add_handle(m_multi, m_curl) != CURLM_OK) return CURLE_FAILED_INIT;
  int running = 1;
  CURLMcode mc = CURLM_OK;
  while (mc == CURLM_OK) {
    mc = curl_multi_perform(m_multi, &running);
    if (mc != CURLM_OK || running == 0) break;
    long timeoutMs = -1;
    curl_multi_timeout(m_multi, &timeoutMs);
    if (timeoutMs == 0) continue;
    fd_set readable, writable, failed;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    int highest = -1;
    curl_multi_fdset(m_multi, &readable, &writable, &failed, &highest);
    if (highest < 0) {
      ::usleep(kNapUs);
    } else {
      mc = curl_multi_poll(m_multi, nullptr, 0, timeoutMs < 0 ? kWaitMs : std::min(timeoutMs, kWaitMs), nullptr);
    }
  }
  CURLcode rc = CURLE_FAILED_INIT;
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(m_multi, &left)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == m_curl) rc = msg->data.result;
  }
  curl_multi_remove_handle(m_multi, m_curl);
  return rc;
}

// The cause of a failed transfer in words: the server (never the password), its reply or the
// system's error text, and the file.
std::string CFtpDownloader::DescribeFailure(int result, int code, const TransferState& t, const ServerAddress& address,
                                            long osError) const {
  const CURLcode rc = static_cast<CURLcode>(code);
  const std::string server = DisplayName(address);
  const std::string reply = t.lastReply.empty() ? std::string() : " (" + t.lastReply + ")";
  if (t.paused) return t.remotePath + ": paused by the player";
  if (t.overBound)
    return t.remotePath + " from " + server + " is larger than it can be (more than " + std::to_string(t.local.maxBytes) +
           " bytes)";
  if (t.tooSlow)
    return server + " sent " + t.remotePath + " at less than " + SizeText(m_rateFloor) + "/s for " +
           std::to_string(m_rateWindow / 1000) + " s (the floor is min_rate in Update.cfg)";
  if (t.writeFailed) return "cannot write " + t.local.name + ": " + std::strerror(t.writeError);
  // A proxy that wants a login (its answer to a tunnel) refused no file.
  long connectCode = 0, status = 0;
  curl_easy_getinfo(m_curl, CURLINFO_HTTP_CONNECTCODE, &connectCode);
  curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &status);
  const std::string proxy = ProxyName();
  if (connectCode == 407) return proxy + " wants a login (407)";
  // What only the server's scheme can say.
  const bool viaProxy = !m_proxy.empty() || !EnvironmentProxies().empty();
  const FailureFacts facts{result, rc, status, t, address, server, proxy, viaProxy, m_errorText, m_curl};
  if (std::string own = m_scheme->DescribeFailure(facts); !own.empty()) return own;
  if (t.stalled) return "no data from " + server + " for " + std::to_string(m_stallTimeout / 1000) + " s (" + t.remotePath + ")";
  // A proxy that cannot be reached, or will not pass the connection on.
  if (connectCode >= 400) return proxy + " refused the connection to " + server + " (" + std::to_string(connectCode) + ")";
  switch (rc) {
    case CURLE_LOGIN_DENIED: return server + ": login rejected" + reply;
    case CURLE_COULDNT_RESOLVE_HOST: return "unknown host " + address.host;
    case CURLE_COULDNT_RESOLVE_PROXY: return "unknown host in " + proxy;
    case CURLE_COULDNT_CONNECT: {
      const std::string why = osError != 0 ? std::strerror(static_cast<int>(osError)) : m_errorText;
      // Through a proxy the connection that failed is the proxy's: libcurl's words name another
      // port than the server's ("Failed to connect to HOST port N ...").
      const std::string_view words = m_errorText;
      const size_t at = words.find(" port ");
      const long port = at == std::string_view::npos ? 0 : std::atol(m_errorText + at + 6);
      if (viaProxy && port != 0 && port != address.port) return "cannot connect to " + proxy + ": " + why;
      return "cannot connect to " + server + ": " + why;
    }
    case CURLE_OPERATION_TIMEDOUT: return server + ": no answer in time (" + t.remotePath + ")";
    default: break;
  }
  if (result == FetchFailed && rc == CURLE_OK) return t.remotePath + " came short from " + server;
  return server + ": " + (m_errorText[0] ? std::string(m_errorText) : curl_easy_strerror(rc)) + " (" + t.remotePath + ")";
}

FailureKind CFtpDownloader::KindOf(int result, int code, const TransferState& t) {
  // More than the file can be, or too slowly: the server's.
  if (t.overBound || t.tooSlow || t.paused) return FailureKind::Transfer;
  if (t.writeFailed) return FailureKind::Local;
  if (result == FetchRefused) return FailureKind::Refused;
  switch (static_cast<CURLcode>(code)) {
    case CURLE_LOGIN_DENIED: return FailureKind::Login;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT: return FailureKind::Unreachable;
    default: break;
  }
  return result == FetchNoConnection && !t.stalled ? FailureKind::Unreachable : FailureKind::Transfer;
}

int CFtpDownloader::FetchFile(const std::string& remotePath, const std::string& localPath, bool passive,
                              uint32_t /*transferFlags*/, uint32_t /*context*/) {
  bool restRefused = false;
  LocalFile byName;
  byName.name = localPath;
  return Transfer1(remotePath, byName, passive, 0, true, restRefused);
}

int CFtpDownloader::FetchFileFrom(const std::string& remotePath, const LocalFile& local, int64_t offset,
                                  bool askSize) {
  bool restRefused = false;
  const int result = Transfer1(remotePath, local, true, offset, askSize, restRefused);
  // A server that cannot go on from the offset sends the whole file instead.
  if (restRefused) return Transfer1(remotePath, local, true, 0, askSize, restRefused, false);
  return result;
}

int CFtpDownloader::Transfer1(const std::string& remotePath, const LocalFile& local, bool passive,
                              int64_t offset, bool askSize, bool& restRefused, bool announce) {
  // Set anew by each transfer: the one that starts over after a refused resume reports its end.
  restRefused = false;
  if (m_curl == nullptr) OpenSession();
  // A connection to a server that is no longer the chosen one is dropped, so that a switch of
  // servers after a failure takes effect at the next attempt.
  if (m_connected && m_connectedServer != m_server) DropConnection();
  const std::string server = m_server;
  ServerAddress address;
  std::string why;
  if (m_curl == nullptr || !ParseServerEntry(server, address, &why)) {
    m_lastError = m_curl == nullptr ? "the internet session could not be made" : "\"" + server + "\" is not a server: " + why;
    m_lastKind = FailureKind::Unreachable;
    return FetchNoConnection;
  }

  m_scheme = &SchemeOf(address);
  TransferState t;
  t.remotePath = remotePath;
  t.local = local;
  t.offset = offset;
  t.announce = announce;
  if (m_scheme->ClockFromRequest()) t.lastBlockTick = t.windowStart = GetTickCount();
  m_transfer = &t;
  m_fileBytes = 0;
  m_fileSize = -1;
  m_resumeOffset = offset;
  if (m_connected) ConnectionStands();

  int result;
  m_errorText[0] = '\0';
  CURLcode rc = CURLE_FAILED_INIT;
  long status = 0;
  if (!ConfigureTransfer(address, remotePath, passive, offset, askSize)) {
    result = m_connected ? FetchOpenFailed : FetchNoConnection;
  } else {
    rc = static_cast<CURLcode>(Perform());
    curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &status);
    const Ending ending = m_scheme->ReadEnding(rc, status, t, offset, m_connected);
    if (ending == Ending::StartOver) {
      restRefused = true;
      result = FetchOpenFailed;
    } else if (ending == Ending::Refused) {
      if (!t.begun) ConnectionStands();
      result = FetchRefused;
    } else if (rc == CURLE_OK) {
      if (!t.begun) ConnectionStands();
      curl_off_t announced = -1;
      curl_easy_getinfo(m_curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
      const bool complete = CompleteBlock() && (announced < 0 || announced == m_fileBytes);
      result = complete ? FetchDone : FetchFailed;
    } else if (rc == CURLE_FTP_COULDNT_USE_REST || rc == CURLE_BAD_DOWNLOAD_RESUME || rc == CURLE_RANGE_ERROR) {
      // A server that will not go on from the offset sends the file whole instead.
      restRefused = offset > 0;
      result = FetchOpenFailed;
    } else if (ending == Ending::ServerFailed || ending == Ending::AnsweredNoFile) {
      // The server answered, but not with the file: its failure, or a redirect that is refused.
      if (!t.begun) ConnectionStands();
      result = ending == Ending::ServerFailed ? FetchFailed : FetchOpenFailed;
    } else if (t.dataStarted || t.stalled || t.writeFailed || t.overBound || t.tooSlow || t.paused) {
      result = FetchFailed;
    } else if (ending == Ending::LoggedIn) {
      result = FetchOpenFailed;
    } else {
      // No connection, or no secure one: the certificate, the handshake.
      result = FetchNoConnection;
    }
  }
  // The file ends where the writing ended: bytes of an earlier, longer file go. A length that
  // is not cut to zero also spares ext4 writing out a file that was emptied as it is closed.
  if (t.begun && LocalFileIsOpen(t.local) && !LocalFileCut(t.local, t.position) && result == FetchDone) {
    t.writeFailed = true;
    t.writeError = errno;
    result = FetchFailed;
  }
  if (t.ownsFile) ::close(t.local.fd);
  long osError = 0;
  curl_easy_getinfo(m_curl, CURLINFO_OS_ERRNO, &osError);
  // What the server said (a reply, a reason phrase) reaches no terminal or log raw.
  m_lastError = result == FetchDone ? std::string()
                                    : WithControlsEscaped(WithoutProxyLogins(DescribeFailure(result, rc, t, address, osError)));
  m_lastKind = result == FetchDone ? FailureKind::None : KindOf(result, rc, t);
  m_pausedByPlayer = result != FetchDone && t.paused;
  m_transfer = nullptr;
  m_resumeOffset = 0;
  if (restRefused) {
    DropConnection();
    return result;  // no hooks: the transfer starts over at once
  }

  if (result == FetchDone || result == FetchRefused) {
    m_connected = true;
    m_connectedServer = server;
  } else {
    DropConnection();
  }
  if (m_hooksEnabled) {
    if (result == FetchRefused) OnFileMissing(remotePath, local.name);
    if (result == FetchDone) OnFileDone(remotePath, local.name);
    if (result == FetchFailed) OnFileAborted(remotePath, m_fileBytes);
  }
  return result;
}

}  // namespace wyn
