/*
 * Runs a test server under supervise.py with a private temporary folder, waits until its ports
 * accept connections, and on Stop terminates it and deletes the folder. FreePort and WaitForPort
 * are the loopback socket helpers the peers use to pick ports and probe them.
 */
#include "tests/support/PeerProcess.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "tests/support/Spawn.h"

namespace wyn::test {

PeerProcess::PeerProcess(const std::string& prefix) {
  std::string name = "/tmp/" + prefix + "-XXXXXX";
  // mkdtemp rewrites the XXXXXX in place, so name holds the real folder name afterwards.
  if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp");
  m_dir = name;
}

PeerProcess::~PeerProcess() { Stop(); }

bool PeerProcess::Start(const std::vector<std::string>& argv, const std::string& outputFile,
                        const std::vector<int>& ports) {
  std::vector<std::string> supervised = {"/usr/bin/python3", WYN_SOURCE_DIR "/tests/peers/supervise.py", "--output",
                                         outputFile};
  supervised.insert(supervised.end(), argv.begin(), argv.end());
  m_pid = SpawnQuiet(supervised);
  if (m_pid <= 0) return false;
  // Start returns at the first port that stays closed; the process is left running until Stop or
  // the destructor ends it.
  for (const int port : ports)
    if (!WaitForPort(port)) return false;
  return true;
}

void PeerProcess::Stop() {
  if (m_pid > 0) {
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }
  std::error_code ec;
  // The error_code overload keeps Stop from throwing, which matters because the destructor calls
  // it; with the pid reset and the folder name cleared, a second call does nothing.
  if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ec);
  m_dir.clear();
}

namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}

}  // namespace

int FreePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 lets the kernel choose a port; getsockname then reads the chosen one back.
  sockaddr_in address = Loopback(0);
  ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(s);
  return ntohs(address.sin_port);
}

bool WaitForPort(int port) {
  // 250 tries 20 ms apart make the 5 s limit.
  for (int attempt = 0; attempt < 250; ++attempt) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = Loopback(port);
    const bool open = ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(s);
    if (open) return true;
    ::usleep(20000);
  }
  return false;
}

}  // namespace wyn::test
