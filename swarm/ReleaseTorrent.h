// The release's torrent: made by the publisher of the packed client files as run_dest/ serves
// them, read by the launcher to learn which of them the swarm can bring.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wyn {

// A client file as the torrent lists it: its name below run_dest/ and its packed size.
struct TorrentFile {
  std::string name;
  int64_t size = 0;
};

// A BitTorrent v2 torrent (a SHA-256 tree a file, with v1's piece hashes beside) named run_dest, of the packed files under
// dest/run_dest/ named in names, in that order, announcing to trackers. Every HTTP(S) server
// of the release is then a web seed of it as it stands: a web seed's URL is the folder that
// holds run_dest/. Empty with why when a file cannot be read.
std::string MakeReleaseTorrent(const std::string& dest, const std::vector<std::string>& names,
                               const std::vector<std::string>& trackers, std::string& why);

// The hashes players announce the torrent by to a tracker, in 40 hex digits (its v1 info-hash,
// and its v2 SHA-256 info-hash cut to 20 bytes): what a tracker's whitelist lists. Empty when
// the torrent cannot be read.
std::vector<std::string> TorrentAnnounceHashes(std::string_view torrent);

// The client files a torrent lists (pad files left out); false with why when it is no v2
// torrent named run_dest, or names a file outside it.
bool ReadReleaseTorrent(std::string_view torrent, std::vector<TorrentFile>& files, std::string& why);

}  // namespace wyn
