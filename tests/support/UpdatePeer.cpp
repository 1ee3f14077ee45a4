/*
 * Starts a Python FTP or web server for a root folder, reads the port it prints as its first line,
 * and later parses the log file it writes into requested paths and resume offsets. The log file is
 * created empty here and removed by the destructor; entry and configLines turn the port and
 * transport into Update.cfg text.
 */
#include "tests/support/UpdatePeer.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "tests/support/Certificates.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/Spawn.h"

namespace wyn::test {

UpdatePeer::UpdatePeer(const std::string& root, const std::vector<std::string>& rules, const std::string& password,
                       Transport transport)
    : m_transport(transport) {
  char logTemplate[] = "/tmp/wyn-server-log-XXXXXX";
  // mkstemp creates the file and fills in its name; only the name is kept, for the server to write
  // into.
  const int logFd = ::mkstemp(logTemplate);
  ::close(logFd);
  m_log = logTemplate;

  std::vector<std::string> args;
  if (transport == Transport::Ftp) {
    args = {"/usr/bin/python3", WYN_SOURCE_DIR "/tests/peers/ftp_server.py", "--root", root, "--log", m_log,
            "--password", password};
  } else {
    args = {"/usr/bin/python3", WYN_SOURCE_DIR "/tests/peers/web_server.py", "--root", root, "--log", m_log};
    if (transport == Transport::Https) {
      // The two file names pushed here are then replaced by full paths in the certificate folder.
      for (const char* arg : {"--tls", "server.pem", "server.key"}) args.push_back(arg);
      args[args.size() - 2] = CertificateDir() + "/server.pem";
      args[args.size() - 1] = CertificateDir() + "/server.key";
    }
  }
  for (const std::string& rule : rules) {
    // rfind at position 0 is a prefix test: {"--rate=30", "x"} becomes "--rate=30 --rule x".
    if (rule.rfind("--", 0) != 0) args.push_back("--rule");
    args.push_back(rule);
  }
  std::string line;
  m_pid = SpawnReadingFirstLine(args, line);
  if (m_pid <= 0) throw std::runtime_error("cannot start the FTP test server");
  // The server must print "PORT n" first; any other first line stops it and fails the constructor.
  if (std::sscanf(line.c_str(), "PORT %d", &m_port) != 1) {
    Stop();
    throw std::runtime_error("the test update server did not start (is python3-pyftpdlib installed?)");
  }
}

UpdatePeer::~UpdatePeer() {
  Stop();
  ::unlink(m_log.c_str());
}

void UpdatePeer::Stop() {
  if (m_pid <= 0) return;
  ::kill(m_pid, SIGTERM);
  int status;
  ::waitpid(m_pid, &status, 0);
  // Reset afterwards, so the destructor after an explicit Stop does nothing.
  m_pid = -1;
}

std::string UpdatePeer::entry() const {
  const std::string address = "127.0.0.1:" + std::to_string(m_port);
  switch (m_transport) {
    case Transport::Http: return "http://" + address;
    case Transport::Https: return "https://" + address;
    case Transport::Ftp: break;
  }
  // An FTP entry carries no scheme.
  return address;
}

std::string UpdatePeer::configLines() const {
  return m_transport == Transport::Https ? "ca_file=" + CertificateDir() + "/ca.pem\n" : std::string();
}

const char* TransportName(Transport transport) {
  switch (transport) {
    case Transport::Http: return "HTTP";
    case Transport::Https: return "HTTPS";
    case Transport::Ftp: break;
  }
  return "FTP";
}

std::vector<std::string> UpdatePeer::Retrieved() const {
  std::vector<std::string> paths;
  std::ifstream in(m_log);
  for (std::string line; std::getline(in, line);) {
    // Every log line that does not start with "REST " or "RANGE " counts as a path.
    if (line.rfind("REST ", 0) != 0 && line.rfind("RANGE ", 0) != 0) paths.push_back(line);
  }
  return paths;
}

std::vector<long long> UpdatePeer::RestOffsets() const {
  std::vector<long long> offsets;
  std::ifstream in(m_log);
  for (std::string line; std::getline(in, line);) {
    // stoll throws when no number follows the prefix.
    if (line.rfind("REST ", 0) == 0) offsets.push_back(std::stoll(line.substr(5)));
    if (line.rfind("RANGE ", 0) == 0) offsets.push_back(std::stoll(line.substr(6)));
  }
  return offsets;
}

// Opening the log with trunc and closing it at once empties it.
void UpdatePeer::ClearLog() const { std::ofstream(m_log, std::ios::trunc); }

std::string UnusedServerEntry() {
  // A port bound once and let go: nothing listens there afterwards.
  return "127.0.0.1:" + std::to_string(FreePort());
}

}  // namespace wyn::test
