#include "transfer/FtpScheme.h"

#include <cctype>

#include "transfer/CEchoProber.h"

namespace wyn {

namespace {

class FtpScheme : public SchemeUnit {
 public:
  bool Configure(CURL* c, const ServerAddress&, const TransferSetup& setup, int64_t offset, bool askSize) const override {
    const long replySeconds = (setup.connectTimeoutMs + 999) / 1000;
    return curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp") == CURLE_OK &&
           curl_easy_setopt(c, CURLOPT_RANGE, nullptr) == CURLE_OK &&
           curl_easy_setopt(c, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(offset)) == CURLE_OK &&
           curl_easy_setopt(c, CURLOPT_USERNAME, setup.user.c_str()) == CURLE_OK &&
           curl_easy_setopt(c, CURLOPT_PASSWORD, setup.password.c_str()) == CURLE_OK &&
           curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD)) == CURLE_OK &&
           curl_easy_setopt(c, CURLOPT_FTPPORT, setup.passive ? nullptr : "-") == CURLE_OK &&
           curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L) == CURLE_OK &&
           curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, replySeconds) == CURLE_OK &&
           // Through an HTTP proxy, FTP goes through tunnels (a proxy does not speak FTP itself).
           curl_easy_setopt(c, CURLOPT_HTTPPROXYTUNNEL, 1L) == CURLE_OK &&
           curl_easy_setopt(c, CURLOPT_IGNORE_CONTENT_LENGTH, askSize ? 0L : 1L) == CURLE_OK;
  }

  // The stall clock waits for the data's announcement (150): the control connection's own
  // replies have their time-out.
  bool ClockFromRequest() const override { return false; }

  HeaderMeaning ReadHeader(TransferState& t, std::string_view line) const override {
    // The last line of a reply is three digits and a space.
    if (line.size() < 4 || !std::isdigit(static_cast<unsigned char>(line[0])) ||
        !std::isdigit(static_cast<unsigned char>(line[1])) || !std::isdigit(static_cast<unsigned char>(line[2])) ||
        line[3] != ' ')
      return HeaderMeaning::Nothing;
    t.lastReply = std::string(line.substr(0, line.find_last_not_of(' ') + 1));
    const int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    if (code == 230 || code == 202) return HeaderMeaning::LoggedIn;
    if (code == 150 || code == 125) return HeaderMeaning::DataComes;
    return HeaderMeaning::Nothing;
  }

  Ending ReadEnding(CURLcode rc, long, const TransferState& t, int64_t, bool connected) const override {
    // Any negative reply to the file's own request is a refusal, whatever its number: libcurl
    // tells 550 apart and reports every other one as a failed RETR.
    if (rc == CURLE_REMOTE_FILE_NOT_FOUND || rc == CURLE_FTP_COULDNT_RETR_FILE) return Ending::Refused;
    return connected || t.loggedIn ? Ending::LoggedIn : Ending::Common;
  }

  std::string DescribeFailure(const FailureFacts& f) const override {
    if (f.result != 2 /* FetchRefused */) return {};
    const std::string reply = f.transfer.lastReply.empty() ? std::string() : " (" + f.transfer.lastReply + ")";
    return f.transfer.remotePath + (f.code == CURLE_REMOTE_FILE_NOT_FOUND ? " not found" : " refused") +
           " on the server " + f.server + reply;
  }

  int32_t ProbeTime(const ServerAddress& address, ServerProbes& probes) const override {
    return probes.echo.Ping(address.host);
  }
};

}  // namespace

const SchemeUnit& FtpSchemeUnit() {
  static const FtpScheme unit;
  return unit;
}

}  // namespace wyn
