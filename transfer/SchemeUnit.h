#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "transfer/ServerAddress.h"
#include "transfer/TransferState.h"

namespace wyn {

class CEchoProber;

// What the engine's handle needs of the run for one transfer.
struct TransferSetup {
  std::string user;      // the login, for a scheme that logs in (never sent to others)
  std::string password;  // never logged or shown
  int32_t connectTimeoutMs = 5000;
  bool passive = true;
};

// What one line of a server's answer means for the transfer.
enum class HeaderMeaning {
  Nothing,
  LoggedIn,       // the login stood: the connection stands
  DataComes,      // the file is coming: the connection stands, the stall clock runs
  DataComesWhole  // the whole file is coming where its rest was asked for: written from the start
};

// What the end of a transfer means for the scheme, where it means something of its own.
enum class Ending {
  Common,          // nothing of the scheme's own: the engine reads it
  Refused,         // the server refused the file (a negative reply, a client error)
  StartOver,       // the server cannot go on from the offset: the file comes again whole
  ServerFailed,    // the server answered with a failure of its own: a failed attempt
  AnsweredNoFile,  // the server answered, but not with the file (a refused redirect)
  LoggedIn,        // the login stood when the file could not be opened (FTP)
};

// What a failure's words are made of.
struct FailureFacts {
  int result;               // the FetchResult
  CURLcode code;
  long status;              // the answer's status, where the scheme has one
  const TransferState& transfer;
  const ServerAddress& address;
  std::string server;       // as messages name it
  std::string proxy;        // as messages name it: never with its login
  bool viaProxy;            // a proxy is set (Update.cfg, or the environment's)
  const char* errorText;    // libcurl's own words
  CURL* handle;
};

// How servers are measured, for choosing the fastest.
struct ServerProbes {
  CEchoProber& echo;
  int32_t timeoutMs;
};

// One way of moving bytes: what differs from one scheme to another. The transfer engine
// (CFtpDownloader) holds the rest (blocks, the stall rule, the rate floor and cap, bounds,
// resume, staging), and asks the unit of its server's scheme (SchemeOf) for these.
class SchemeUnit {
 public:
  virtual ~SchemeUnit() = default;

  // Sets the handle up for a transfer from address, going on from offset (what every scheme
  // shares the engine sets).
  virtual bool Configure(CURL* handle, const ServerAddress& address, const TransferSetup& setup, int64_t offset,
                         bool askSize) const = 0;
  // Whether the stall clock runs from the request on (a server that never answers is a stall),
  // or only once the server announced the data.
  virtual bool ClockFromRequest() const = 0;
  // One line of the server's answer (without its line end), read into the transfer.
  virtual HeaderMeaning ReadHeader(TransferState& transfer, std::string_view line) const = 0;
  // What libcurl's result means for this scheme. connected: a connection stood before.
  virtual Ending ReadEnding(CURLcode code, long status, const TransferState& transfer, int64_t offset,
                            bool connected) const = 0;
  // The failure in the scheme's own words; empty when it is one all schemes share.
  virtual std::string DescribeFailure(const FailureFacts& facts) const = 0;
  // How long the server takes to answer, in milliseconds (-1: no answer).
  virtual int32_t ProbeTime(const ServerAddress& address, ServerProbes& probes) const = 0;
};

// The unit that moves the bytes of a server of this scheme.
const SchemeUnit& SchemeOf(const ServerAddress& address);

}  // namespace wyn
