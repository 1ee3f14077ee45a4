// Updates from real web servers (nginx), through a real proxy (tinyproxy): what a web server
// or a CDN answers, and what the launcher makes of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/AtomicFile.h"
#include "state/LauncherState.h"
#include "state/RunReport.h"
#include "tests/support/Certificates.h"
#include "tests/support/Gzip.h"
#include "tests/support/NginxPeer.h"
#include "tests/support/RecordingPort.h"
#include "tests/support/TempDir.h"
#include "tests/support/TinyproxyPeer.h"
#include "tests/update/PublishedServer.h"
#include "tests/update/UpdateRunFixture.h"
#include "transfer/CFtpDownloader.h"

namespace fs = std::filesystem;

namespace wyn {
namespace {

using test::NginxPeer;
using test::PublishedServer;
using test::ReadFile;
using test::ReadTree;
using test::WriteFile;
using Strings = std::vector<std::string>;

const PublishedServer::Tree kClient = {
    {"readme.txt", "hello\r\n"}, {"data/a.bin", test::RandomBytes(90000, 1)}, {"data/b.bin", test::RandomBytes(20000, 2)}};

size_t Count(const Strings& lines, const std::string& part) {
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(part) != std::string::npos;
  }));
}

// nginx directives that send run_dest/data/a.bin through n redirects before it is served.
std::string Redirects(int n, const std::string& root) {
  std::string text = "location = /run_dest/data/a.bin { return 302 /hop1; }";
  for (int i = 1; i < n; ++i)
    text += " location = /hop" + std::to_string(i) + " { return 302 /hop" + std::to_string(i + 1) + "; }";
  return text + " location = /hop" + std::to_string(n) + " { alias " + root + "/run_dest/data/a.bin; }";
}

class WebServerTest : public test::UpdateRunFixture {
 protected:
  void SetUp() override {
    UpdateRunFixture::SetUp();
    CFtpDownloader::transferTimings.stallMs = 2000;
  }
  // A run with this Update.cfg: its exit (-1: none), and its one message's cause (empty without).
  int RunWith(const std::string& config, std::string* cause = nullptr) {
    WriteFile("Update.cfg", config + "run=game\n");
    test::RecordingPort port;
    const int code = Run(port);
    if (cause != nullptr) *cause = port.Messages().empty() ? std::string() : port.Messages().back().detail;
    return code;
  }

  test::ScopedWorkDir install;
  // The published tree; the FTP server of the fixture stays unused unless a test asks.
  PublishedServer published{kClient, "v1"};
  const std::string ca = "ca_file=" + test::CertificateDir() + "/ca.pem\n";
};

// Plain HTTP and HTTPS (HTTP/2 offered) from nginx: every file over one kept-alive connection.
TEST_F(WebServerTest, NginxServesTheTreeOverOneConnection) {
  NginxPeer nginx(published.root());
  for (const std::string& server : {nginx.httpOrigin(), nginx.httpsOrigin()}) {
    SCOPED_TRACE(server);
    test::ScopedWorkDir dir;
    // No peers: nothing is asked but the release's own files (a torrent not found costs a
    // connection, as any file a web server refuses does).
    ASSERT_EQ(RunWith("server_ip=" + server + "\n" + ca + "peers=0\n"), -1);
    EXPECT_TRUE(ReadTree(".") == kClient);
    EXPECT_EQ(ReadFile("ver.rec"), "v1\r\n");
  }
  const Strings requests = nginx.Requests(10);
  ASSERT_EQ(requests.size(), 10u) << "ver, VerComp.dat and three files, twice";
  EXPECT_EQ(Count(requests, "HTTP/1.1 200"), 5u);
  EXPECT_EQ(Count(requests, "HTTP/2.0 200"), 5u) << "HTTP/2 where the HTTPS server offers it";
  // Kept alive: the requests of each run came over one connection.
  const auto connection = [](const std::string& line) { return line.substr(line.rfind("conn=")); };
  for (size_t i = 1; i < 5; ++i) {
    EXPECT_EQ(connection(requests[i]), connection(requests[0])) << requests[i];
    EXPECT_EQ(connection(requests[5 + i]), connection(requests[5])) << requests[5 + i];
  }
}

// What a web server answers besides the file, and what comes of it.
TEST_F(WebServerTest, AnswersOtherThanTheFile) {
  const struct {
    const char* label;
    std::string http, https;  // nginx directives of each server block
    bool secure;              // the run asks the HTTPS server
    int exitCode;
    std::string cause;        // of the run's message, in part (empty: no message)
    bool installed;           // the whole tree is in place
  } cases[] = {
      {"a file missing (404): refused, the run incomplete", "location = /run_dest/data/b.bin { return 404; }", "",
       false, -1, "", false},
      {"a server error (503): a failed attempt, four times", "location = /run_dest/data/b.bin { return 503; }", "",
       false, 2, ": the server failed (503", false},
      {"a file refused (403) over HTTP/2, whose status line has no words", "",
       "location = /run_dest/data/b.bin { return 403; }", true, -1, "", false},
      {"a server error (500): a failed attempt, four times, never a refusal",
       "location = /run_dest/data/b.bin { return 500; }", "", false, 2, ": the server failed (500", false},
      {"a chain of 5 redirects is followed", Redirects(5, published.root()), "", false, -1, "", true},
      {"a chain of 6 redirects is refused", Redirects(6, published.root()), "", false, 2,
       ": more than 5 redirects for run_dest/data/a.bin", false},
      {"a redirect within the scheme is followed",
       "location = /run_dest/data/a.bin { return 302 /moved/a.bin; } location = /moved/a.bin { alias " +
           published.root() + "/run_dest/data/a.bin; }",
       "", false, -1, "", true},
      {"a redirect from http to https is followed", "location /run_dest/ { return 301 $HTTPS$request_uri; }", "", false,
       -1, "", true},
      {"a redirect from https to http is refused", "", "location /run_dest/ { return 301 $HTTP$request_uri; }", true, -1,
       ", which is refused (never from https to http)", false},
      {"a redirect loop ends", "location = /run_dest/ver { return 302 /run_dest/ver; }", "", false, -1,
       ": more than 5 redirects for run_dest/ver", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::ScopedWorkDir dir;
    NginxPeer nginx(published.root(), c.http, c.https);
    std::string cause;
    EXPECT_EQ(RunWith("server_ip=" + (c.secure ? nginx.httpsOrigin() : nginx.httpOrigin()) + "\n" + ca, &cause),
              c.exitCode);
    if (c.cause.empty()) {
      EXPECT_EQ(cause, "");
    } else {
      EXPECT_NE(cause.find(c.cause), std::string::npos) << cause;
    }
    EXPECT_EQ(ReadTree(".") == kClient, c.installed);
    if (std::string(c.label).rfind("a file missing", 0) == 0) {
      EXPECT_EQ(launcherState.skippedFiles.Get().size(), 1u);
      EXPECT_TRUE(test::Exists("data/a.bin"));
    }
    if (std::string(c.label).rfind("a file refused (403)", 0) == 0) {
      ASSERT_EQ(launcherState.skippedFiles.Get().size(), 1u);
      EXPECT_EQ(launcherState.skippedFiles.Get()[0].reason,
                "run_dest/data/b.bin refused on " + nginx.httpsOrigin() + " (403)");
    }
  }
}

// Certificates: checked against the system's CAs, or those of ca_file; a failure is no
// connection, with its cause.
TEST_F(WebServerTest, CertificatesAreChecked) {
  const struct {
    const char* certificate;
    bool withCa;
    std::string cause;
  } cases[] = {
      {"server", false, "its certificate is not trusted ("},
      {"self", false, "its certificate is not trusted ("},
      {"expired", true, "its certificate is not trusted ("},
      {"server", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.certificate) + (c.withCa ? " with ca_file" : " without ca_file"));
    test::ScopedWorkDir dir;
    NginxPeer nginx(published.root(), "", "", c.certificate);
    std::string cause;
    EXPECT_EQ(RunWith("server_ip=" + nginx.httpsOrigin() + "\n" + (c.withCa ? ca : std::string()), &cause), -1);
    EXPECT_EQ(ReadTree(".") == kClient, c.cause.empty());
    if (!c.cause.empty()) {
      EXPECT_NE(cause.find(c.cause), std::string::npos) << cause;
      EXPECT_EQ(runReport.outcome, RunOutcome::NoServer);
    }
  }
  std::string cause;
  EXPECT_EQ(RunWith("server_ip=https://127.0.0.1:1\nca_file=/nonexistent/ca.pem\n", &cause), -1);
  EXPECT_EQ(cause, "Update.cfg line 2: ca_file /nonexistent/ca.pem cannot be read: No such file or directory");
}

// A transfer goes on from where it stopped: a Range that nginx answers with the rest.
TEST_F(WebServerTest, ARangeGoesOnFromTheOffset) {
  NginxPeer nginx(published.root());
  const std::string whole = ReadFile(published.root() + "/run_dest/data/a.bin");
  WriteFile("part", whole.substr(0, 30000));
  LocalFile local;
  local.name = "part";
  local.fd = OpenForRewrite("part");
  ASSERT_GE(local.fd, 0);
  struct Downloader : CFtpDownloader {
    explicit Downloader(const std::string& server) : CFtpDownloader("test", 1) { m_server = server; }
  } downloader(nginx.httpOrigin());
  EXPECT_EQ(downloader.FetchFileFrom("run_dest/data/a.bin", local, 30000), FetchDone);
  ::close(local.fd);
  EXPECT_TRUE(ReadFile("part") == whole);
  const Strings requests = nginx.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].rfind("GET /run_dest/data/a.bin HTTP/1.1 206 bytes=bytes=30000- ", 0), 0u) << requests[0];
}

// A mixed list whose FTP server is down updates from its HTTPS mirror.
TEST_F(WebServerTest, AMixedListFallsBackToTheMirror) {
  NginxPeer nginx(published.root());
  ASSERT_EQ(RunWith("server_ip=" + test::UnusedServerEntry() + "\nserver_ip=" + nginx.httpsOrigin() + "\n" + ca), -1);
  EXPECT_TRUE(ReadTree(".") == kClient);
  EXPECT_EQ(Count(nginx.Requests(), "GET /run_dest/ver "), 1u);
}

// Through a proxy: every transport's requests go through it; one that cannot be reached is
// named as the cause.
TEST_F(WebServerTest, ThroughAProxy) {
  NginxPeer nginx(published.root());
  test::TinyproxyPeer proxy;
  const struct {
    std::string server;
    std::string passedOn;  // what the proxy's log shows
  } cases[] = {
      {nginx.httpOrigin(), "GET " + nginx.httpOrigin() + "/run_dest/data/a.bin"},
      {nginx.httpsOrigin(), "CONNECT 127.0.0.1:" + std::to_string(nginx.httpsPort())},
      {published.peer().entry(), "CONNECT 127.0.0.1:" + std::to_string(published.peer().port())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    test::ScopedWorkDir dir;
    ASSERT_EQ(RunWith("server_ip=" + c.server + "\n" + ca + "proxy=" + proxy.url() + "\n"), -1);
    EXPECT_TRUE(ReadTree(".") == kClient);
    EXPECT_GE(Count(proxy.Requests(), c.passedOn), 1u);
  }
  std::string cause;
  const std::string down = "http://" + test::UnusedServerEntry();
  EXPECT_EQ(RunWith("server_ip=" + nginx.httpOrigin() + "\nproxy=" + down + "\n", &cause), -1);
  EXPECT_EQ(cause, "cannot connect to the proxy " + down + ": Connection refused");
  EXPECT_FALSE(test::Exists("readme.txt"));
}

// A proxy's login never shows: not when the proxy cannot be reached, not when it wants a login
// it was not given (407, named as such, never as the server refusing a file), not when its
// address is not a proxy's; over every transport, on the console and in the log.
TEST_F(WebServerTest, AProxysLoginIsNeverShown) {
  NginxPeer nginx(published.root());
  // A proxy that wants a login it is not given: 407 to every request and every tunnel.
  test::UpdatePeer proxy(published.root(), {"--want-proxy-login"}, "qim_tel", test::Transport::Http);
  const std::string secret = "Pr0xyS3cret";
  const std::string port = std::to_string(proxy.port());
  const std::string down = test::UnusedServerEntry();
  const struct {
    std::string server;
    std::string proxy;
    int exitCode;
    std::string said;
  } cases[] = {
      {nginx.httpOrigin(), "http://player:" + secret + "@" + down, 7,
       "cannot connect to the proxy http://***@" + down + ": Connection refused"},
      {nginx.httpOrigin(), "http://player:" + secret + "@127.0.0.1:" + port, 7,
       "the proxy http://***@127.0.0.1:" + port + " wants a login (407)"},
      {nginx.httpsOrigin(), "http://player:" + secret + "@127.0.0.1:" + port, 7,
       "the proxy http://***@127.0.0.1:" + port + " wants a login (407)"},
      {published.peer().entry(), "http://player:" + secret + "@127.0.0.1:" + port, 7,
       "the proxy http://***@127.0.0.1:" + port + " wants a login (407)"},
      {nginx.httpOrigin(), "ftp://player:" + secret + "@127.0.0.1:" + port, 5,
       "proxy=ftp://***@127.0.0.1:" + port + " is not a proxy (http://HOST:PORT or socks5h://HOST:PORT)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server + " through " + c.proxy);
    test::ScopedWorkDir dir;
    WriteFile("Update.cfg", "server_ip=" + c.server + "\n" + ca + "proxy=" + c.proxy + "\n");
    std::string out;
    EXPECT_EQ(test::RunCommand(std::string(WYN_UPDATE_BIN) + " -v --accept-agreement </dev/null", &out), c.exitCode) << out;
    EXPECT_NE(out.find(c.said), std::string::npos) << out;
    EXPECT_EQ(out.find(secret), std::string::npos) << out;
    EXPECT_EQ(ReadFile("ulog.txt").find(secret), std::string::npos);
    EXPECT_EQ(out.find("refused on"), std::string::npos) << "no file was refused:\n" << out;
  }
}

// A 407 to a file is a login wanted, never the file refused: each ask of the file is a failed
// attempt (four, then the run ends as one whose download failed), not one ask and the file left
// out. From a server reached with no proxy between, it is named as the server's.
TEST_F(WebServerTest, A407IsALoginWantedNeverARefusal) {
  test::UpdatePeer server(published.root(), {"reply:run_dest/data/a.bin:407"}, "qim_tel", test::Transport::Http);
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) ::unsetenv(name);
  std::string cause;
  EXPECT_EQ(RunWith("server_ip=" + server.entry() + "\n", &cause), 2);
  const Strings asked = server.Retrieved();
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "run_dest/data/a.bin"), 4);
  EXPECT_EQ(cause, server.entry() + " wants a proxy's login (407) for run_dest/data/a.bin, and no proxy is set");
  EXPECT_TRUE(launcherState.skippedFiles.Get().empty()) << "no file was refused";
}

// What a server says reaches no terminal raw: a reason phrase, and a release text, with an
// escape sequence are shown with their control characters as \xNN, as a server entry's are;
// the cause the engine hands any front end is escaped already.
TEST_F(WebServerTest, WhatAServerSaysDrivesNoTerminal) {
  test::UpdatePeer server(published.root(), {"escape:run_dest/ver"}, "qim_tel", test::Transport::Http);
  const std::string escaped = "run_dest/ver refused on " + server.entry() + " (403 Forbidden \\x1B[2J\\x1B[31mwiped)";
  std::string cause;
  EXPECT_EQ(RunWith("server_ip=" + server.entry() + "\n", &cause), -1);
  EXPECT_NE(cause.find(escaped), std::string::npos) << cause;
  EXPECT_EQ(cause.find('\x1b'), std::string::npos) << cause;
  std::string out;
  EXPECT_EQ(test::RunCommand(std::string(WYN_UPDATE_BIN) + " --accept-agreement </dev/null 2>&1", &out), 7) << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  EXPECT_NE(out.find(escaped), std::string::npos) << out;

  // A release text that drives a terminal: shown escaped; ver.rec keeps it as it came.
  WriteFile(published.root() + "/run_dest/ver", test::Gzip("v2\x1b[2J\r\n"));
  WriteFile("Update.cfg", "server_ip=" + published.peer().entry() + "\nrun=game\n");
  EXPECT_EQ(test::RunCommand(std::string(WYN_UPDATE_BIN) + " --accept-agreement </dev/null 2>&1", &out), 0) << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  EXPECT_NE(out.find("updated to v2\\x1B[2J: 3 files"), std::string::npos) << out;
  EXPECT_EQ(ReadFile("ver.rec"), "v2\x1b[2J\r\n");
}

}  // namespace
}  // namespace wyn
