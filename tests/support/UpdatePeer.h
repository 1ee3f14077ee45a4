#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace wyn::test {

enum class Transport { Ftp, Http, Https };
inline constexpr Transport kEveryTransport[] = {Transport::Ftp, Transport::Http, Transport::Https};

// A real update server on 127.0.0.1 and an ephemeral port, serving root: FTP (pyftpdlib,
// tests/peers/ftp_server.py), or HTTP or HTTPS (tests/peers/web_server.py, with the test
// certificates), with the same misbehaviour rules; a rule that starts with "--" is one of the
// server's options instead ("--rate=30", "--no-rest"). Stopped when destroyed.
class UpdatePeer {
 public:
  explicit UpdatePeer(const std::string& root, const std::vector<std::string>& rules = {},
                      const std::string& password = "qim_tel", Transport transport = Transport::Ftp);
  ~UpdatePeer();
  UpdatePeer(const UpdatePeer&) = delete;
  UpdatePeer& operator=(const UpdatePeer&) = delete;

  int port() const { return m_port; }
  Transport transport() const { return m_transport; }
  // The server as an Update.cfg entry: "127.0.0.1:port", or "http(s)://127.0.0.1:port".
  std::string entry() const;
  // Update.cfg lines the server needs besides its entry (the CA of an HTTPS server).
  std::string configLines() const;
  // The remote paths asked for so far, in order.
  std::vector<std::string> Retrieved() const;
  // The offsets asked to go on from (FTP REST, HTTP Range) so far, in order.
  std::vector<long long> RestOffsets() const;
  void ClearLog() const;
  void Stop();

 private:
  Transport m_transport;
  pid_t m_pid = -1;
  int m_port = 0;
  std::string m_log;
};

// A loopback address and port where nothing listens.
std::string UnusedServerEntry();

const char* TransportName(Transport transport);

}  // namespace wyn::test
