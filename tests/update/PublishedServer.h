#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/UpdatePeer.h"

namespace wyn::test {

// A client tree published with wyn-publish and served by an FTP test server, in a directory
// of its own (the installation is the test's current directory).
class PublishedServer {
 public:
  using Tree = std::map<std::string, std::string>;  // relative name -> content

  // With patches, each publish also offers patches from the releases published before (as
  // wyn-publish does by default); without, the server offers whole files only.
  explicit PublishedServer(const Tree& client, const std::string& version = "v1",
                           const std::vector<std::string>& rules = {}, Transport transport = Transport::Ftp,
                           bool patches = false);
  ~PublishedServer();

  // Publishes the tree again (a new version) while the server keeps running.
  void Republish(const Tree& client, const std::string& version);
  // Writes an Update.cfg pointing update point 1 at this server (and, for HTTPS, at the test
  // CA) into the current directory.
  void WriteConfig(const std::string& extra = "") const;

  std::string root() const { return m_dir + "/server"; }
  std::string clientDir() const { return m_dir + "/client"; }
  UpdatePeer& peer() { return *m_peer; }

 private:
  std::string m_dir;
  std::unique_ptr<UpdatePeer> m_peer;
  bool m_patches = false;
};

// The files below dir (relative names), without the launcher's own files.
PublishedServer::Tree ReadTree(const std::string& dir);

}  // namespace wyn::test
