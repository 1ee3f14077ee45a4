/*
 * Runs tests/peers/http_server.py as a child process that serves root. The child prints "PORT n"
 * as its first line and writes each requested path as one line of a temporary log. Requested reads
 * that log back in order. The destructor sends SIGTERM, reaps the child and deletes the log.
 */
#include "tests/support/HttpPeer.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "tests/support/Spawn.h"

namespace wyn::test {

HttpPeer::HttpPeer(const std::string& root) {
  char logTemplate[] = "/tmp/wyn-http-log-XXXXXX";
  ::close(::mkstemp(logTemplate));
  m_log = logTemplate;
  std::string line;
  m_pid = SpawnReadingFirstLine(
      {"/usr/bin/python3", WYN_SOURCE_DIR "/tests/peers/http_server.py", "--root", root, "--log", m_log}, line);
  if (m_pid <= 0 || std::sscanf(line.c_str(), "PORT %d", &m_port) != 1) {
    // If the child started but gave no port, it is killed and reaped before the throw.
    if (m_pid > 0) ::kill(m_pid, SIGKILL), ::waitpid(m_pid, nullptr, 0);
    throw std::runtime_error("the web test server did not start");
  }
}

HttpPeer::~HttpPeer() {
  ::kill(m_pid, SIGTERM);
  ::waitpid(m_pid, nullptr, 0);
  ::unlink(m_log.c_str());
}

std::string HttpPeer::origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }

std::vector<std::string> HttpPeer::Requested() const {
  std::vector<std::string> paths;
  std::ifstream in(m_log);
  for (std::string line; std::getline(in, line);) paths.push_back(line);
  return paths;
}

}  // namespace wyn::test
