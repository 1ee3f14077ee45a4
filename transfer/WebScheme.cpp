#include "transfer/WebScheme.h"

#include <cstdlib>
#include <string>

#include "transfer/ConnectProber.h"

namespace wyn {

namespace {

class WebScheme : public SchemeUnit {
 public:
  bool Configure(CURL* c, const ServerAddress& address, const TransferSetup&, int64_t offset, bool) const override {
    // The login is the FTP servers' alone: nothing is sent to a web server. Redirects are
    // followed (a CDN's usual answer), a few at most, and never from https to http.
    return curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
           curl_easy_setopt(c, CURLOPT_USERNAME, nullptr) == CURLE_OK &&
           curl_easy_setopt(c, CURLOPT_PASSWORD, nullptr) == CURLE_OK &&
           curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
           curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(kMostRedirects)) == CURLE_OK &&
           curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR,
                            address.scheme == Scheme::Https ? "https" : "http,https") == CURLE_OK &&
           curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L) == CURLE_OK &&
           curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS)) == CURLE_OK &&
           curl_easy_setopt(c, CURLOPT_IGNORE_CONTENT_LENGTH, 0L) == CURLE_OK &&
           // Going on is asked with a Range of our own: a server that answers with the whole file
           // (200) is then taken as one that does not resume, and its file written from the start.
           curl_easy_setopt(c, CURLOPT_RANGE, offset > 0 ? (std::to_string(offset) + "-").c_str() : nullptr) ==
               CURLE_OK &&
           curl_easy_setopt(c, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(0)) == CURLE_OK;
  }

  // A server that takes the request and never answers is a stall.
  bool ClockFromRequest() const override { return true; }

  HeaderMeaning ReadHeader(TransferState& t, std::string_view line) const override {
    // "HTTP/1.1 404 Not Found": the reply is kept for the words of a failure.
    if (line.size() > 7 && line.substr(0, 5) == "HTTP/") {
      // An HTTP/2 status line has no words after its status: "403 ", never "(403 )".
      line = line.substr(0, line.find_last_not_of(' ') + 1);
      const size_t space = line.find(' ');
      t.lastReply = std::string(space == std::string_view::npos ? line : line.substr(space + 1));
      t.status = std::atoi(t.lastReply.c_str());
      return HeaderMeaning::Nothing;
    }
    // The headers of the file's answer are in: the file is coming (as after FTP's 150). A
    // whole file where its rest was asked for is written from the start.
    if (line.empty() && t.status >= 200 && t.status < 300)
      return t.status == 200 && t.offset > 0 ? HeaderMeaning::DataComesWhole : HeaderMeaning::DataComes;
    return HeaderMeaning::Nothing;
  }

  Ending ReadEnding(CURLcode rc, long status, const TransferState&, int64_t offset, bool) const override {
    if (rc == CURLE_HTTP_RETURNED_ERROR) {
      // A range the server cannot serve (416: a kept part that is already whole, or of a file
      // that changed) is no refusal of the file: it comes again from its start.
      if (status == 416 && offset > 0) return Ending::StartOver;
      // A client error refuses the file (a proxy's 407 wants a login, no refusal); a server
      // error (5xx) is a failed attempt.
      if (status >= 400 && status < 500 && status != 407) return Ending::Refused;
      return Ending::ServerFailed;
    }
    if (rc == CURLE_UNSUPPORTED_PROTOCOL || rc == CURLE_TOO_MANY_REDIRECTS) return Ending::AnsweredNoFile;
    return Ending::Common;
  }

  // What only a web server can say: its status, its certificate, its redirects.
  std::string DescribeFailure(const FailureFacts& f) const override {
    const std::string reply = f.transfer.lastReply.empty() ? std::to_string(f.status) : f.transfer.lastReply;
    const std::string& path = f.transfer.remotePath;
    // A proxy's answer; from a server reached with no proxy between, the server's own.
    if (f.status == 407)
      return f.viaProxy ? f.proxy + " wants a login (407)"
                        : f.server + " wants a proxy's login (407) for " + path + ", and no proxy is set";
    if (f.result == 2 /* FetchRefused */)
      return path + (f.status == 404 || f.status == 410 ? " not found" : " refused") + " on " + f.server + " (" +
             reply + ")";
    if (f.code == CURLE_HTTP_RETURNED_ERROR) return f.server + ": the server failed (" + reply + ") on " + path;
    switch (f.code) {
      case CURLE_PEER_FAILED_VERIFICATION:
        return f.server + ": its certificate is not trusted (" + f.errorText +
               "); the CA of a private mirror goes in Update.cfg's ca_file";
      case CURLE_SSL_CONNECT_ERROR:
      case CURLE_SSL_CERTPROBLEM:
      case CURLE_SSL_CACERT_BADFILE:
        return f.server + ": no secure connection (" +
               std::string(f.errorText[0] ? f.errorText : curl_easy_strerror(f.code)) + ")";
      case CURLE_UNSUPPORTED_PROTOCOL: {
        char* target = nullptr;
        curl_easy_getinfo(f.handle, CURLINFO_REDIRECT_URL, &target);
        return f.server + ": redirected to " + (target != nullptr ? std::string(target) : std::string("another scheme")) +
               ", which is refused (" +
               (f.address.scheme == Scheme::Https ? "never from https to http" : "http and https only") + ")";
      }
      case CURLE_TOO_MANY_REDIRECTS:
        return f.server + ": more than " + std::to_string(kMostRedirects) + " redirects for " + path;
      case CURLE_PARTIAL_FILE: return path + " came short from " + f.server;
      default: break;
    }
    return {};
  }

  int32_t ProbeTime(const ServerAddress& address, ServerProbes& probes) const override {
    return ConnectTime(address.host, address.port, probes.timeoutMs);
  }
};

}  // namespace

const SchemeUnit& WebSchemeUnit() {
  static const WebScheme unit;
  return unit;
}

}  // namespace wyn
