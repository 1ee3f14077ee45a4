/*
 * Writes a tinyproxy configuration for a free loopback port, runs tinyproxy in the foreground
 * under PeerProcess so its log lands in a file, and parses that file into request lines.
 */
#include "tests/support/TinyproxyPeer.h"

#include <fstream>
#include <stdexcept>

#include "tests/support/TempDir.h"

namespace wyn::test {

TinyproxyPeer::TinyproxyPeer() {
  const std::string& dir = m_process.dir();
  m_port = FreePort();
  WriteFile(dir + "/tinyproxy.conf", "Port " + std::to_string(m_port) +
                                         "\nListen 127.0.0.1\nTimeout 60\nLogLevel Info\nMaxClients 64\n"
                                         "Allow 127.0.0.1\nDisableViaHeader Yes\n");
  // In the foreground it logs to its output, which goes to the log file.
  if (!m_process.Start({"/usr/bin/tinyproxy", "-d", "-c", dir + "/tinyproxy.conf"}, dir + "/log", {m_port})) {
    const std::string why = ReadFile(dir + "/log");
    throw std::runtime_error("tinyproxy did not start (is tinyproxy installed?): " + why);
  }
}

// The log is read as it stands, with no wait for lines still to come.
std::vector<std::string> TinyproxyPeer::Requests() const {
  std::vector<std::string> requests;
  std::ifstream in(m_process.dir() + "/log");
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find("): ");
    if (line.find("Request (file descriptor") == std::string::npos || at == std::string::npos) continue;
    std::string request = line.substr(at + 3);
    const size_t protocol = request.rfind(" HTTP/");
    requests.push_back(protocol == std::string::npos ? request : request.substr(0, protocol));
  }
  return requests;
}

}  // namespace wyn::test
