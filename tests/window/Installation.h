#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/LauncherSettings.h"
#include "state/WindowSetup.h"
#include "tests/support/HttpPeer.h"
#include "tests/support/TempDir.h"
#include "tests/update/PublishedServer.h"

namespace wyn::test {

// A launcher installation in a fresh current directory, with a real FTP update server for a
// small client and a real web server for the publisher's pages (the demo's pages).
class Installation {
 public:
  // extraFiles join the client the server offers.
  explicit Installation(const std::vector<std::string>& ftpRules = {}, const PublishedServer::Tree& extraFiles = {});
  LauncherSettings settings() const;
  PublishedServer& server() { return *m_server; }
  HttpPeer& web() { return *m_web; }

 private:
  ScopedWorkDir m_dir;
  std::unique_ptr<PublishedServer> m_server;
  std::unique_ptr<HttpPeer> m_web;
};

// Sets the start-up values as the working copy's start-up would, from the installation in
// the current directory (Launcher.cfg, partner code 0, update point 1), and hands the window
// what the launcher's start-up hands it.
WindowSetup StartLikeTheWorkingCopy(int partnerCode = 0);

// The client the update server offers.
const PublishedServer::Tree& WindowTestClient();

}  // namespace wyn::test
