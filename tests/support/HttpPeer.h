#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace wyn::test {

// A real web server (tests/peers/http_server.py) on 127.0.0.1 and an ephemeral port,
// serving root. Stopped when destroyed.
class HttpPeer {
 public:
  explicit HttpPeer(const std::string& root);
  ~HttpPeer();
  HttpPeer(const HttpPeer&) = delete;
  HttpPeer& operator=(const HttpPeer&) = delete;

  std::string origin() const;  // "http://127.0.0.1:port"
  // The paths asked for so far, in order.
  std::vector<std::string> Requested() const;

 private:
  pid_t m_pid = -1;
  int m_port = 0;
  std::string m_log;
};

}  // namespace wyn::test
