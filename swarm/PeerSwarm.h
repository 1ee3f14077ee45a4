// The peer swarm: the release's packed files from other players (and from the HTTP(S) mirrors
// as web seeds), beside the transfer lanes. It brings bytes; what is put in place is decided by
// the same check as for a file from a mirror, by whoever hands it the files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "swarm/SwarmSettings.h"

namespace wyn {

// A file the run wants from the swarm: its name below run_dest/ and the most its packed file
// may be (a torrent that lists it larger does not get it).
struct SwarmWant {
  std::string name;
  int64_t maxBytes = 0;
};

// Payload bytes this player received, from other players and from the mirrors as web seeds.
struct SwarmTraffic {
  int64_t peerBytes = 0;
  int64_t mirrorBytes = 0;
};

class PeerSwarm {
 public:
  struct Options {
    SwarmSettings settings;
    std::string folder = kSwarmFolder;   // the packed files are kept below it, in run_dest/
    std::vector<std::string> webSeeds;   // each an HTTP(S) URL of the folder that holds run_dest/
    std::string socksProxy;              // host:port of a SOCKS5 proxy for every peer connection
    uint32_t stallMs = 10000;            // no byte for this long: what is left goes back
    uint32_t tickMs = 200;               // how often progress is looked at
    // Asked at every look (the player may change them while the swarm runs): what may be sent
    // to other players, in bytes a second (0: no cap), less than 0 for nothing (unset: the
    // settings' upload rate); and the most fetched a second from beyond the local network
    // (0: no cap).
    std::function<int64_t()> uploadLimit;
    std::function<int64_t()> downloadLimit;
    std::vector<std::string> knownPeers;  // "address:port" of players to connect to at once
  };
  // Called on the swarm's own thread.
  struct Events {
    std::function<void(size_t want, int64_t have, int64_t size)> progress;  // verified bytes so far
    std::function<void(size_t want, const std::string& path)> completed;    // whole and verified, at path
    std::function<void(size_t want)> givenBack;                             // stalled: the swarm lets it go
    std::function<void(int64_t fromPeers, int64_t fromMirrors, uint32_t ms)> traffic;  // bytes since the last
    std::function<void(const std::string& line)> log;                       // bans, web seeds put back
  };

  // A session of the swarm for the torrent, the wanted files claimed where the torrent lists
  // them within their bound; the others are not the swarm's. Null with why when the torrent
  // cannot be used.
  static std::unique_ptr<PeerSwarm> Join(const Options& options, const std::string& torrent,
                                         const std::vector<SwarmWant>& wants, std::string& why);
  ~PeerSwarm();
  PeerSwarm(const PeerSwarm&) = delete;
  PeerSwarm& operator=(const PeerSwarm&) = delete;

  bool Claims(size_t want) const;
  // Begins fetching the claimed files (and sharing what it has) on its thread.
  void Start(Events events);
  // Fetch no more of it (a lane took it); nothing more is reported of it.
  void Release(size_t want);
  // Fetch nothing more, and report nothing more but the log (once a callback under way has
  // returned); what is whole goes on being shared until the swarm is destroyed.
  void EndFetching();
  SwarmTraffic Traffic() const;
  // Other players connected now, and what was sent to them in all.
  int Peers() const;
  int64_t Uploaded() const;
  // The port other players reach this one on (0 when it listens nowhere).
  int ListenPort() const;

 private:
  struct Session;
  explicit PeerSwarm(std::unique_ptr<Session> session);
  std::unique_ptr<Session> m_session;
};

}  // namespace wyn
