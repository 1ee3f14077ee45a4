#pragma once

#include <string>
#include <vector>

#include "tests/support/PeerProcess.h"

namespace wyn::test {

// nginx serving root on loopback ports of its own, over HTTP and over HTTPS (HTTP/2 offered)
// with the test certificate named (see Certificates.h: "server", "expired", "self"). Each
// server block gets its own directives (httpExtra, httpsExtra): locations that refuse, fail,
// redirect or slow a file down; "$HTTP" and "$HTTPS" in them stand for the two origins.
// Stopped when destroyed (and when the test process ends).
class NginxPeer {
 public:
  explicit NginxPeer(const std::string& root, const std::string& httpExtra = {}, const std::string& httpsExtra = {},
                     const std::string& certificate = "server");
  NginxPeer(const NginxPeer&) = delete;
  NginxPeer& operator=(const NginxPeer&) = delete;

  int httpPort() const { return m_httpPort; }
  int httpsPort() const { return m_httpsPort; }
  std::string httpOrigin() const { return "http://127.0.0.1:" + std::to_string(m_httpPort); }
  std::string httpsOrigin() const { return "https://127.0.0.1:" + std::to_string(m_httpsPort); }
  // One line per request served so far: "GET /run_dest/ver HTTP/2.0 200 bytes=N- conn=C".
  // nginx writes a request's line once it has answered it, which may be after the client has
  // its answer: waits (5 s at most) until there are at least `expected` lines.
  std::vector<std::string> Requests(size_t expected = 1) const;

 private:
  PeerProcess m_process{"wyn-nginx"};
  int m_httpPort = 0;
  int m_httpsPort = 0;
};

}  // namespace wyn::test
