#include "tests/support/TinyproxyPeer.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/support/NginxPeer.h"
#include "tests/support/Spawn.h"
#include "tests/support/TempDir.h"

namespace wyn::test {

TinyproxyPeer::TinyproxyPeer() {
  char name[] = "/tmp/wyn-proxy-XXXXXX";
  if (::mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp");
  m_dir = name;
  m_port = FreePort();
  WriteFile(m_dir + "/tinyproxy.conf", "Port " + std::to_string(m_port) +
                                           "\nListen 127.0.0.1\nTimeout 60\nLogLevel Info\nMaxClients 64\n"
                                           "Allow 127.0.0.1\nDisableViaHeader Yes\n");
  // In the foreground it logs to its output, which goes to the log file.
  m_pid = SpawnQuiet({"/usr/bin/python3", WYN_SOURCE_DIR "/tests/peers/supervise.py", "--output", m_dir + "/log",
                      "/usr/bin/tinyproxy", "-d", "-c", m_dir + "/tinyproxy.conf"});
  if (m_pid <= 0 || !WaitForPort(m_port)) {
    const std::string why = ReadFile(m_dir + "/log");
    Stop();
    throw std::runtime_error("tinyproxy did not start (is tinyproxy installed?): " + why);
  }
}

TinyproxyPeer::~TinyproxyPeer() { Stop(); }

void TinyproxyPeer::Stop() {
  if (m_pid > 0) {
    ::kill(m_pid, SIGTERM);
    int status;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
  }
  std::error_code ec;
  if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ec);
  m_dir.clear();
}

std::vector<std::string> TinyproxyPeer::Requests() const {
  std::vector<std::string> requests;
  std::ifstream in(m_dir + "/log");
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
