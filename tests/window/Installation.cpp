/*
 * Sets up a launcher installation for window tests: an FTP update server offering a small client
 * plus any extra files, a web server for the publisher's pages, and the two configuration files
 * pointing at them. The members are built in the order they are declared, so the working directory
 * exists before the constructor writes those files. StartLikeTheWorkingCopy then reads those files
 * and sets the start-up globals.
 */
#include "tests/window/Installation.h"

#include "app/MainWindowSetup.h"
#include "state/LauncherState.h"
#include "state/StartupValues.h"

namespace wyn::test {

const PublishedServer::Tree& WindowTestClient() {
  // game.sh writes its arguments to started.txt, which the enter-game scenario reads back.
  static const PublishedServer::Tree client = {
      {"game.sh", "#!/bin/sh\necho \"$@\" > started.txt\n"}, {"data/a.bin", std::string(70000, 'a')}, {"b.txt", "bee"}};
  return client;
}

Installation::Installation(const std::vector<std::string>& ftpRules, const PublishedServer::Tree& extraFiles) {
  PublishedServer::Tree client = WindowTestClient();
  client.insert(extraFiles.begin(), extraFiles.end());
  m_server = std::make_unique<PublishedServer>(client, "1.0.3", ftpRules);
  m_web = std::make_unique<HttpPeer>(WYN_SOURCE_DIR "/demo/web");
  m_server->WriteConfig();
  WriteFile("Update.cfg", "server_ip=" + m_server->peer().entry() + "\nrun=./game.sh\n");
  WriteFile("Launcher.cfg", "publisher_web=" + m_web->origin() + "\npublisher_account=" + m_web->origin() + "\n");
}

WindowSetup StartLikeTheWorkingCopy(int code) {
  const LauncherSettings settings = LoadLauncherSettings();
  partnerCode = code;
  partnerPages = ChoosePartnerPages(code, settings);
  // The update point is set only after Reset, so the reset cannot clear it.
  launcherState.Reset();
  launcherState.updatePoint = 1;
  return MainWindowSetup(settings);
}

LauncherSettings Installation::settings() const { return LoadLauncherSettings(); }

}  // namespace wyn::test
