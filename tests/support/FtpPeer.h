#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace wyn::test {

// A real FTP server (pyftpdlib) on 127.0.0.1 and an ephemeral port, serving root, with the
// misbehaviour rules of tests/peers/ftp_server.py; a rule that starts with "--" is one of its
// options instead ("--rate=30", "--no-rest"). Stopped when destroyed.
class FtpPeer {
 public:
  explicit FtpPeer(const std::string& root, const std::vector<std::string>& rules = {},
                   const std::string& password = "qim_tel");
  ~FtpPeer();
  FtpPeer(const FtpPeer&) = delete;
  FtpPeer& operator=(const FtpPeer&) = delete;

  int port() const { return m_port; }
  std::string entry() const;  // "127.0.0.1:port"
  // The remote paths asked for with RETR so far, in order.
  std::vector<std::string> Retrieved() const;
  // The offsets asked for with REST so far, in order.
  std::vector<long long> RestOffsets() const;
  void ClearLog() const;
  void Stop();

 private:
  pid_t m_pid = -1;
  int m_port = 0;
  std::string m_log;
};

// A loopback address and port where nothing listens.
std::string UnusedServerEntry();

}  // namespace wyn::test
