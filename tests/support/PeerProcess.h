#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace wyn::test {

// A server program of the tests' (nginx, tinyproxy) with a folder of its own for its
// configuration and logs. It runs under tests/peers/supervise.py, so it also ends with the
// test process. Stop() (and the destructor) ends it and removes the folder.
class PeerProcess {
 public:
  // The folder: /tmp/<prefix>-XXXXXX.
  explicit PeerProcess(const std::string& prefix);
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  const std::string& dir() const { return m_dir; }
  // Starts argv with its output and errors going to outputFile; false when it did not start
  // or the ports did not open (in time).
  bool Start(const std::vector<std::string>& argv, const std::string& outputFile, const std::vector<int>& ports);
  void Stop();

 private:
  std::string m_dir;
  pid_t m_pid = -1;
};

// A free TCP port on 127.0.0.1 (bound once and let go).
int FreePort();
// Waits (up to 5 s) until something accepts connections on the loopback port.
bool WaitForPort(int port);

}  // namespace wyn::test
