// The release's torrent, made and read with libtorrent.
#include "swarm/ReleaseTorrent.h"

#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/file_storage.hpp>
#include <libtorrent/torrent_info.hpp>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace wyn {

namespace {

constexpr std::string_view kRoot = "run_dest";

// Pieces of at least 256 KiB (a web seed is asked a piece at a time: smaller ones cost a
// request each), and no more than about 4,000 of them up to 4 MiB pieces.
int PieceSize(int64_t total) {
  int size = 256 * 1024;
  while (size < 4 * 1024 * 1024 && total / size > 4000) size *= 2;
  return size;
}

}  // namespace

std::string MakeReleaseTorrent(const std::string& dest, const std::vector<std::string>& names,
                               const std::vector<std::string>& trackers, std::string& why) {
  namespace fs = std::filesystem;
  lt::file_storage files;
  int64_t total = 0;
  for (const std::string& name : names) {
    std::error_code ec;
    const auto size = fs::file_size(fs::path(dest) / kRoot / name, ec);
    if (ec) {
      why = "cannot read " + (fs::path(dest) / kRoot / name).string() + ": " + ec.message();
      return {};
    }
    files.add_file(std::string(kRoot) + "/" + name, static_cast<std::int64_t>(size));
    total += static_cast<int64_t>(size);
  }
  if (files.num_files() == 0) {
    why = "the release has no files";
    return {};
  }
  try {
    // v2's per-file SHA-256 trees, and v1's piece hashes beside them: with a v2-only torrent of
    // many files, libtorrent 2.0.8's session crashes when lying peers' pieces fail their hash.
    lt::create_torrent torrent(files, PieceSize(total));
    for (const std::string& tracker : trackers) torrent.add_tracker(tracker, 0);
    torrent.set_creator("wyn-publish");
    // The same files make the same torrent, on any machine and at any time.
    torrent.set_creation_date(0);
    lt::error_code ec;
    lt::set_piece_hashes(torrent, dest, ec);
    if (ec) {
      why = "cannot hash the release's files for its torrent: " + ec.message();
      return {};
    }
    std::string bytes;
    lt::bencode(std::back_inserter(bytes), torrent.generate());
    return bytes;
  } catch (const std::exception& e) {
    why = std::string("cannot make the release's torrent: ") + e.what();
    return {};
  }
}

std::vector<std::string> TorrentAnnounceHashes(std::string_view torrent) {
  lt::error_code ec;
  const lt::torrent_info info(torrent.data(), static_cast<int>(torrent.size()), ec);
  if (ec) return {};
  std::vector<std::string> hashes;
  for (const auto version : {lt::protocol_version::V1, lt::protocol_version::V2}) {
    if (!info.info_hashes().has(version)) continue;
    std::ostringstream hex;
    hex << info.info_hashes().get(version);
    hashes.push_back(hex.str());
  }
  return hashes;
}

bool ReadReleaseTorrent(std::string_view torrent, std::vector<TorrentFile>& out, std::string& why) {
  lt::error_code ec;
  const lt::torrent_info info(torrent.data(), static_cast<int>(torrent.size()), ec);
  if (ec) {
    why = "the torrent cannot be read: " + ec.message();
    return false;
  }
  if (!info.info_hashes().has_v2() || info.name() != kRoot) {
    why = "the torrent is no v2 torrent of run_dest";
    return false;
  }
  const lt::file_storage& files = info.files();
  out.clear();
  for (const lt::file_index_t k : files.file_range()) {
    if (files.pad_file_at(k)) continue;
    const std::string path = files.file_path(k);
    const std::string prefix = std::string(kRoot) + "/";
    if (path.compare(0, prefix.size(), prefix) != 0) {
      why = "the torrent names a file outside run_dest: " + path;
      return false;
    }
    out.push_back({path.substr(prefix.size()), files.file_size(k)});
  }
  return true;
}

}  // namespace wyn
