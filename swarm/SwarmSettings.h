// What a player decides about sharing the release with other players (Update.cfg).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wyn {

struct SwarmSettings {
  bool enabled = true;            // "peers": 0 opens no port and sends nothing to anyone but the mirrors
  int64_t uploadRateKB = 256;     // "upload_rate": KB/s sent to other players (0: no cap)
  bool capLan = false;            // "upload_rate_lan": the cap holds for peers on the local network too
  bool lanOnly = false;           // "peers_lan_only": peers found on the local network only
  bool localDiscovery = true;     // "peers_lsd": look for peers on the local network
  int port = 6881;                // "peer_port": where other players reach this one
  std::string address;            // "peer_address": the address listened on (empty: every one)
  bool dht = false;               // "dht": find peers through the DHT as well
  std::string dhtNodes;           // "dht_nodes": its bootstrap nodes, host:port,host:port
  int64_t keepMB = 4096;          // "seed_space": the most packed files kept for sharing, in MB
};

// Where the swarm keeps the packed files it shares, the torrent they are of and its release.
constexpr const char* kSwarmFolder = ".wyn/swarm";

}  // namespace wyn
