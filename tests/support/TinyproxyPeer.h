#pragma once

#include <string>
#include <vector>

#include "tests/support/PeerProcess.h"

namespace wyn::test {

// tinyproxy on a loopback port of its own, taking connections from 127.0.0.1 only; it passes
// on plain requests and tunnels (CONNECT) to any port. Stopped when destroyed.
class TinyproxyPeer {
 public:
  TinyproxyPeer();
  TinyproxyPeer(const TinyproxyPeer&) = delete;
  TinyproxyPeer& operator=(const TinyproxyPeer&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
  // The requests it passed on: "GET http://127.0.0.1:P/run_dest/ver", "CONNECT 127.0.0.1:P".
  std::vector<std::string> Requests() const;

 private:
  PeerProcess m_process{"wyn-proxy"};
  int m_port = 0;
};

}  // namespace wyn::test
