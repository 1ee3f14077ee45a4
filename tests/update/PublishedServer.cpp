/*
 * Publishes a client tree into a private temporary directory and serves it through an UpdatePeer.
 * The constructor publishes before starting the peer on the published root, and the destructor
 * stops the peer before removing the directory. Republish rebuilds the client folder and publishes
 * again into the same root while the peer keeps running. ReadTree reads an installation back into
 * a tree for comparison, skipping the launcher's own files and its .wyn folder.
 */
#include "tests/update/PublishedServer.h"

#include <unistd.h>

#include <filesystem>
#include <set>
#include <stdexcept>

#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace wyn::test {

PublishedServer::PublishedServer(const Tree& client, const std::string& version,
                                 const std::vector<std::string>& rules, Transport transport, bool patches)
    : m_patches(patches) {
  // mkdtemp replaces the trailing XXXXXX in place, so the string's buffer then holds the created
  // path.
  std::string pattern = (fs::temp_directory_path() / "wyn-server-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  m_dir = pattern;
  Republish(client, version);
  m_peer = std::make_unique<UpdatePeer>(root(), rules, "qim_tel", transport);
}

PublishedServer::~PublishedServer() {
  // The peer is destroyed before the directory it serves is removed.
  m_peer.reset();
  std::error_code ec;
  fs::remove_all(m_dir, ec);
}

void PublishedServer::Republish(const Tree& client, const std::string& version) {
  std::error_code ec;
  // Clearing the client folder first keeps files from an earlier tree out of the new release.
  fs::remove_all(clientDir(), ec);
  for (const auto& [name, content] : client) WriteFile(clientDir() + "/" + name, content);
  std::string out;
  if (RunCommand(std::string(WYN_PUBLISH_BIN) + " '" + clientDir() + "' '" + root() + "' --release '" + version + "' --force --no-torrent" +
                     (m_patches ? "" : " --keep-patches 0"),
                 &out) != 0)
    throw std::runtime_error("wyn-publish failed: " + out);
}

void PublishedServer::WriteConfig(const std::string& extra) const {
  WriteFile("Update.cfg", "server_ip=" + m_peer->entry() + "\nrun=game\n" + m_peer->configLines() + extra);
}

PublishedServer::Tree ReadTree(const std::string& dir) {
  // The launcher's own files; _TempData may stay after a version check that found nothing to fetch.
  static const std::set<std::string> own = {"Update.cfg", "Update.dat", "VerInfo.rec", "ver.rec", "ulog.txt", "_TempData"};
  PublishedServer::Tree tree;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().lexically_relative(dir).generic_string();
    if (name == ".wyn") {
      it.disable_recursion_pending();  // the launcher's own folder
      continue;
    }
    // Only regular files are kept, so a directory shows up only through the files below it.
    if (it->is_regular_file() && !own.count(name)) tree[name] = ReadFile(it->path().string());
  }
  return tree;
}

}  // namespace wyn::test
