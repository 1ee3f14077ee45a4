/*
 * Writes an nginx configuration into the peer's private folder with one HTTP and one HTTPS server
 * on free loopback ports, starts nginx under PeerProcess, and reads its access log. The ports are
 * picked before the extra directives are expanded, because the origins substituted into those
 * directives contain the ports. Requests rereads the whole log on each poll.
 */
#include "tests/support/NginxPeer.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/support/Certificates.h"
#include "tests/support/TempDir.h"

namespace wyn::test {

namespace {

std::string WithOrigins(std::string text, const std::string& http, const std::string& https) {
  // "$HTTPS" is replaced first because "$HTTP" is its prefix: done the other way round, "$HTTPS"
  // would become the HTTP origin followed by a stray "S".
  for (size_t at; (at = text.find("$HTTPS")) != std::string::npos;) text.replace(at, 6, https);
  for (size_t at; (at = text.find("$HTTP")) != std::string::npos;) text.replace(at, 5, http);
  return text;
}

}  // namespace

NginxPeer::NginxPeer(const std::string& root, const std::string& httpExtra, const std::string& httpsExtra,
                     const std::string& certificate) {
  const std::string& dir = m_process.dir();
  std::filesystem::create_directories(dir + "/tmp");
  const std::string certs = CertificateDir();
  // canonical throws when root does not exist, so a missing root fails before any configuration is
  // written.
  const std::string realRoot = std::filesystem::canonical(root).string();
  m_httpPort = FreePort();
  m_httpsPort = FreePort();
  const std::string server = "  root " + realRoot + ";\n  default_type application/octet-stream;\n";
  const std::string http = WithOrigins(httpExtra, httpOrigin(), httpsOrigin());
  const std::string https = WithOrigins(httpsExtra, httpOrigin(), httpsOrigin());
  // The pid file, both logs and every temp path point into dir, so removing the folder in Stop
  // takes them along.
  WriteFile(dir + "/nginx.conf",
            "user root;\nworker_processes 1;\ndaemon off;\npid " + dir + "/nginx.pid;\nerror_log " + dir +
                "/error.log;\nevents { worker_connections 512; }\nhttp {\n"
                "  log_format lines '$request $status bytes=$http_range conn=$connection';\n"
                "  access_log " + dir + "/access.log lines;\n"
                "  client_body_temp_path " + dir + "/tmp;\n  proxy_temp_path " + dir + "/tmp;\n"
                "  fastcgi_temp_path " + dir + "/tmp;\n  uwsgi_temp_path " + dir + "/tmp;\n  scgi_temp_path " + dir + "/tmp;\n"
                "  sendfile on;\n  keepalive_requests 100000;\n  keepalive_timeout 60s;\n"
                "  server {\n    listen 127.0.0.1:" + std::to_string(m_httpPort) + ";\n" + server + http + "\n  }\n"
                "  server {\n    listen 127.0.0.1:" + std::to_string(m_httpsPort) + " ssl http2;\n"
                "    ssl_certificate " + certs + "/" + certificate + ".pem;\n"
                "    ssl_certificate_key " + certs + "/" + certificate + ".key;\n" + server + https + "\n  }\n}\n");
  if (!m_process.Start({"/usr/sbin/nginx", "-c", dir + "/nginx.conf", "-p", dir}, dir + "/output",
                       {m_httpPort, m_httpsPort})) {
    const std::string why = ReadFile(dir + "/error.log") + ReadFile(dir + "/output");
    throw std::runtime_error("nginx did not start (is nginx-light installed?): " + why);
  }
}

std::vector<std::string> NginxPeer::Requests(size_t expected) const {
  std::vector<std::string> lines;
  for (int waited = 0;; waited += 10) {
    lines.clear();
    std::ifstream in(m_process.dir() + "/access.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // After 5000 ms of 10 ms waits the lines are returned even when there are fewer than expected,
    // so callers must check the count.
    if (lines.size() >= expected || waited >= 5000) return lines;
    ::usleep(10000);
  }
}

}  // namespace wyn::test
