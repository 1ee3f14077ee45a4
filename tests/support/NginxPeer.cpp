#include "tests/support/NginxPeer.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/support/Certificates.h"
#include "tests/support/Spawn.h"
#include "tests/support/TempDir.h"

namespace wyn::test {

int FreePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(s);
  return ntohs(address.sin_port);
}

bool WaitForPort(int port) {
  for (int attempt = 0; attempt < 250; ++attempt) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool open = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(s);
    if (open) return true;
    ::usleep(20000);
  }
  return false;
}

namespace {

std::string WithOrigins(std::string text, const std::string& http, const std::string& https) {
  for (size_t at; (at = text.find("$HTTPS")) != std::string::npos;) text.replace(at, 6, https);
  for (size_t at; (at = text.find("$HTTP")) != std::string::npos;) text.replace(at, 5, http);
  return text;
}

}  // namespace

NginxPeer::NginxPeer(const std::string& root, const std::string& httpExtra, const std::string& httpsExtra,
                     const std::string& certificate) {
  char name[] = "/tmp/wyn-nginx-XXXXXX";
  if (::mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp");
  m_dir = name;
  std::filesystem::create_directories(m_dir + "/tmp");
  const std::string certs = CertificateDir();
  const std::string realRoot = std::filesystem::canonical(root).string();
  m_httpPort = FreePort();
  m_httpsPort = FreePort();
  const std::string server = "  root " + realRoot + ";\n  default_type application/octet-stream;\n";
  const std::string http = WithOrigins(httpExtra, httpOrigin(), httpsOrigin());
  const std::string https = WithOrigins(httpsExtra, httpOrigin(), httpsOrigin());
  WriteFile(m_dir + "/nginx.conf",
            "user root;\nworker_processes 1;\ndaemon off;\npid " + m_dir + "/nginx.pid;\nerror_log " + m_dir +
                "/error.log;\nevents { worker_connections 512; }\nhttp {\n"
                "  log_format lines '$request $status bytes=$http_range conn=$connection';\n"
                "  access_log " + m_dir + "/access.log lines;\n"
                "  client_body_temp_path " + m_dir + "/tmp;\n  proxy_temp_path " + m_dir + "/tmp;\n"
                "  fastcgi_temp_path " + m_dir + "/tmp;\n  uwsgi_temp_path " + m_dir + "/tmp;\n  scgi_temp_path " + m_dir + "/tmp;\n"
                "  sendfile on;\n  keepalive_requests 100000;\n  keepalive_timeout 60s;\n"
                "  server {\n    listen 127.0.0.1:" + std::to_string(m_httpPort) + ";\n" + server + http + "\n  }\n"
                "  server {\n    listen 127.0.0.1:" + std::to_string(m_httpsPort) + " ssl http2;\n"
                "    ssl_certificate " + certs + "/" + certificate + ".pem;\n"
                "    ssl_certificate_key " + certs + "/" + certificate + ".key;\n" + server + https + "\n  }\n}\n");
  m_pid = SpawnQuiet({"/usr/bin/python3", WYN_SOURCE_DIR "/tests/peers/supervise.py", "--output", m_dir + "/output",
                      "/usr/sbin/nginx", "-c", m_dir + "/nginx.conf", "-p", m_dir});
  if (m_pid <= 0 || !WaitForPort(m_httpPort) || !WaitForPort(m_httpsPort)) {
    const std::string why = ReadFile(m_dir + "/error.log") + ReadFile(m_dir + "/output");
    Stop();
    throw std::runtime_error("nginx did not start (is nginx-light installed?): " + why);
  }
}

NginxPeer::~NginxPeer() { Stop(); }

void NginxPeer::Stop() {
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

std::vector<std::string> NginxPeer::Requests() const {
  std::vector<std::string> lines;
  std::ifstream in(m_dir + "/access.log");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace wyn::test
