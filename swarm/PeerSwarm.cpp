// The peer swarm on libtorrent: one session, the release's torrent, a thread that watches it.
#include "swarm/PeerSwarm.h"

#include "swarm/WebSeedPacing.h"

#include <netdb.h>
#include <sys/socket.h>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_flags.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace wyn {

namespace {

using Clock = std::chrono::steady_clock;

int RateSetting(int64_t bytesPerSecond) { return static_cast<int>(std::clamp<int64_t>(bytesPerSecond, 0, 1'000'000'000)); }

lt::settings_pack SessionSettings(const PeerSwarm::Options& options, int pieceSize) {
  const SwarmSettings& s = options.settings;
  lt::settings_pack pack;
  const std::string port = std::to_string(s.port);
  pack.set_str(lt::settings_pack::listen_interfaces,
               s.address.empty() ? "0.0.0.0:" + port + ",[::]:" + port : s.address + ":" + port);
  pack.set_bool(lt::settings_pack::enable_lsd, s.localDiscovery);
  pack.set_bool(lt::settings_pack::enable_dht, s.dht && !s.lanOnly);
  if (!s.dhtNodes.empty()) pack.set_str(lt::settings_pack::dht_bootstrap_nodes, s.dhtNodes);
  // A router's port mapping only where the player listens on every interface for the world.
  const bool mapPorts = s.address.empty() && !s.lanOnly;
  pack.set_bool(lt::settings_pack::enable_upnp, mapPorts);
  pack.set_bool(lt::settings_pack::enable_natpmp, mapPorts);
  // Players behind one router share an address; so do a LAN's machines seen from outside.
  pack.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
  // A web seed is asked a piece at a time: larger requests leave the mirror idle between them,
  // and a failure retried soon rather than after half a minute.
  pack.set_int(lt::settings_pack::urlseed_max_request_bytes, pieceSize);
  pack.set_int(lt::settings_pack::urlseed_wait_retry, 5);
  pack.set_str(lt::settings_pack::user_agent, "wyn");
  pack.set_int(lt::settings_pack::alert_mask,
               lt::alert_category::error | lt::alert_category::peer | lt::alert_category::status);
  if (!options.socksProxy.empty()) {
    const size_t colon = options.socksProxy.rfind(':');
    pack.set_int(lt::settings_pack::proxy_type, lt::settings_pack::socks5);
    pack.set_str(lt::settings_pack::proxy_hostname, options.socksProxy.substr(0, colon));
    if (colon != std::string::npos) pack.set_int(lt::settings_pack::proxy_port, std::atoi(options.socksProxy.c_str() + colon + 1));
    pack.set_bool(lt::settings_pack::proxy_peer_connections, true);
    pack.set_bool(lt::settings_pack::proxy_tracker_connections, true);
    pack.set_bool(lt::settings_pack::proxy_hostnames, true);
  }
  return pack;
}

// The addresses a web seed's host name stands for now (a name is looked up as libtorrent will).
std::vector<lt::address> AddressesOf(const std::string& url) {
  size_t begin = url.find("://");
  begin = begin == std::string::npos ? 0 : begin + 3;
  std::string host = url.substr(begin, url.find('/', begin) - begin);
  if (const size_t at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
  if (!host.empty() && host[0] == '[') {
    host = host.substr(1, host.find(']') - 1);
  } else if (const size_t colon = host.rfind(':'); colon != std::string::npos) {
    host.resize(colon);
  }
  std::vector<lt::address> found;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return found;
  for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
    lt::error_code ec;
    char text[64];
    if (::getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) continue;
    const lt::address address = lt::make_address(text, ec);
    if (!ec) found.push_back(address);
  }
  ::freeaddrinfo(list);
  return found;
}

}  // namespace

struct PeerSwarm::Session {
  Options options;
  std::shared_ptr<const lt::torrent_info> info;
  std::unique_ptr<lt::session> session;
  lt::torrent_handle handle;
  std::vector<SwarmWant> wants;
  std::vector<lt::file_index_t> fileOf;  // each want's file in the torrent (-1: not claimed)
  Events events;

  std::mutex callbacks;  // held while events are called: EndFetching waits for them
  mutable std::mutex mutex;
  std::condition_variable wake;
  std::vector<char> active;     // claimed, not yet whole, not released or given back
  std::vector<int64_t> shown;   // the bytes last reported of each want
  bool fetching = true;
  bool stopping = false;
  std::thread thread;

  struct Connection {
    int64_t bytes;  // its payload as last seen
    bool mirror;    // a web seed
  };
  std::map<std::string, Connection> seen;
  std::atomic<int64_t> peerBytes{0}, mirrorBytes{0};
  std::atomic<int> peers{0};
  std::atomic<int64_t> uploaded{0};
  int64_t uploadLimit = -2, downloadLimit = -2;  // as last applied (-2: none yet)
  WebSeedPacing pacing;
  bool askingMirrors = true;  // the web seeds are in the torrent

  void Log(const std::string& line) {
    if (events.log) events.log(line);
  }
  void Run();
  void HandleAlerts();
  SwarmTraffic Count();
  void Look(Clock::time_point& lastGain);
  void Pace(const SwarmTraffic& gained);
  void ApplyLimits();
  void ClassifyMirrors();
  lt::peer_class_t mirrorClass{0};
  bool mirrorsApart = false;
  void KeepWebSeeds();
};

PeerSwarm::PeerSwarm(std::unique_ptr<Session> session) : m_session(std::move(session)) {}

std::unique_ptr<PeerSwarm> PeerSwarm::Join(const Options& options, const std::string& torrent,
                                           const std::vector<SwarmWant>& wants, std::string& why) {
  auto s = std::make_unique<Session>();
  s->options = options;
  lt::error_code ec;
  s->info = std::make_shared<lt::torrent_info>(torrent.data(), static_cast<int>(torrent.size()), ec);
  if (ec) {
    why = "the torrent cannot be read: " + ec.message();
    return nullptr;
  }
  const lt::file_storage& files = s->info->files();
  std::map<std::string, lt::file_index_t> byName;
  const std::string prefix = "run_dest/";
  for (const lt::file_index_t k : files.file_range()) {
    const std::string path = files.file_path(k);
    if (!files.pad_file_at(k) && path.compare(0, prefix.size(), prefix) == 0) byName[path.substr(prefix.size())] = k;
  }
  s->wants = wants;
  s->fileOf.assign(wants.size(), lt::file_index_t(-1));
  s->active.assign(wants.size(), 0);
  s->shown.assign(wants.size(), -1);
  std::vector<lt::download_priority_t> priorities(static_cast<size_t>(files.num_files()), lt::dont_download);
  for (size_t k = 0; k < wants.size(); ++k) {
    const auto found = byName.find(wants[k].name);
    if (found == byName.end() || files.file_size(found->second) > wants[k].maxBytes) continue;
    s->fileOf[k] = found->second;
    s->active[k] = 1;
    // Later files first: lanes that take files over from the swarm take them from the front.
    const size_t level = 1 + 6 * k / std::max<size_t>(wants.size(), 1);
    priorities[static_cast<size_t>(static_cast<int>(found->second))] = lt::download_priority_t(static_cast<std::uint8_t>(level));
  }
  try {
    lt::session_params params(SessionSettings(options, s->info->piece_length()));
    s->session = std::make_unique<lt::session>(std::move(params));
    lt::add_torrent_params add;
    auto info = std::make_shared<lt::torrent_info>(*s->info);
    add.save_path = options.folder;
    add.file_priorities = priorities;
    add.url_seeds = options.webSeeds;
    for (const std::string& peer : options.knownPeers) {
      const size_t colon = peer.rfind(':');
      lt::error_code bad;
      const lt::address address = lt::make_address(peer.substr(0, colon), bad);
      if (colon != std::string::npos && !bad) add.peers.emplace_back(address, static_cast<std::uint16_t>(std::atoi(peer.c_str() + colon + 1)));
    }
    add.flags &= ~lt::torrent_flags::auto_managed;
    add.flags &= ~lt::torrent_flags::paused;
    if (options.settings.lanOnly) {
      // Only what local discovery finds: no tracker, no DHT, no peers passed on by peers.
      info->clear_trackers();
      add.flags |= lt::torrent_flags::disable_pex | lt::torrent_flags::disable_dht;
    }
    add.ti = std::move(info);
    s->ClassifyMirrors();
    s->ApplyLimits();
    s->handle = s->session->add_torrent(std::move(add), ec);
  } catch (const std::exception& e) {
    why = std::string("the peer swarm cannot start: ") + e.what();
    return nullptr;
  }
  if (ec) {
    why = "the peer swarm cannot start: " + ec.message();
    return nullptr;
  }
  return std::unique_ptr<PeerSwarm>(new PeerSwarm(std::move(s)));
}

PeerSwarm::~PeerSwarm() {
  {
    std::lock_guard<std::mutex> lock(m_session->mutex);
    m_session->stopping = true;
  }
  m_session->wake.notify_all();
  if (m_session->thread.joinable()) m_session->thread.join();
  // Trackers hear that this player leaves; a tracker that does not answer is not waited for long.
  lt::settings_pack pack;
  pack.set_int(lt::settings_pack::stop_tracker_timeout, 1);
  m_session->session->apply_settings(pack);
  m_session->session.reset();
}

bool PeerSwarm::Claims(size_t want) const {
  return want < m_session->fileOf.size() && static_cast<int>(m_session->fileOf[want]) >= 0;
}

void PeerSwarm::Start(Events events) {
  m_session->events = std::move(events);
  m_session->thread = std::thread([s = m_session.get()] { s->Run(); });
}

void PeerSwarm::Release(size_t want) {
  Session& s = *m_session;
  std::lock_guard<std::mutex> lock(s.mutex);
  if (want >= s.active.size() || !s.active[want]) return;
  s.active[want] = 0;
  s.handle.file_priority(s.fileOf[want], lt::dont_download);
}

void PeerSwarm::EndFetching() {
  Session& s = *m_session;
  std::lock_guard<std::mutex> calling(s.callbacks);
  auto log = std::move(s.events.log);
  s.events = Events{};
  s.events.log = std::move(log);
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.fetching && !s.options.webSeeds.empty() && s.pacing.PausedMs() > 0)
    s.Log("The mirrors were left alone for " + std::to_string(s.pacing.PausedMs() / 1000) + " s of " +
          std::to_string((s.pacing.PausedMs() + s.pacing.AskedMs()) / 1000) + " s: other players brought enough");
  s.fetching = false;
  for (size_t k = 0; k < s.active.size(); ++k) {
    if (s.active[k]) s.handle.file_priority(s.fileOf[k], lt::dont_download);
    s.active[k] = 0;
  }
}

SwarmTraffic PeerSwarm::Traffic() const { return {m_session->peerBytes.load(), m_session->mirrorBytes.load()}; }
int PeerSwarm::Peers() const { return m_session->peers.load(); }
int64_t PeerSwarm::Uploaded() const { return m_session->uploaded.load(); }
int PeerSwarm::ListenPort() const { return m_session->session->listen_port(); }

void PeerSwarm::Session::Run() {
  Clock::time_point lastGain = Clock::now();
  int ticks = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      wake.wait_for(lock, std::chrono::milliseconds(options.tickMs), [this] { return stopping; });
      if (stopping) return;
    }
    std::lock_guard<std::mutex> calling(callbacks);
    HandleAlerts();
    const SwarmTraffic gained = Count();
    Look(lastGain);
    Pace(gained);
    ApplyLimits();
    if (++ticks % 5 == 0) KeepWebSeeds();
  }
}

void PeerSwarm::Session::HandleAlerts() {
  std::vector<lt::alert*> alerts;
  session->pop_alerts(&alerts);
  for (const lt::alert* a : alerts) {
    if (const auto* ban = lt::alert_cast<lt::peer_ban_alert>(a)) {
      Log("Banned peer " + ban->endpoint.address().to_string() + ":" + std::to_string(ban->endpoint.port()) +
          ": it sent data that failed its hash");
    } else if (const auto* failed = lt::alert_cast<lt::hash_failed_alert>(a)) {
      Log("A piece from peers failed its hash (piece " + std::to_string(static_cast<int>(failed->piece_index)) +
          "): fetched again");
    } else if (const auto* seed = lt::alert_cast<lt::url_seed_alert>(a)) {
      Log(std::string("Web seed ") + seed->server_url() + ": " + seed->error_message() +
          (seed->error ? " (" + seed->error.message() + ")" : ""));
    } else if (const auto* listen = lt::alert_cast<lt::listen_failed_alert>(a)) {
      Log("Other players cannot reach this one: " + listen->message());
    } else if (const auto* fileError = lt::alert_cast<lt::file_error_alert>(a)) {
      Log("The swarm cannot write " + std::string(fileError->filename()) + ": " + fileError->error.message());
    }
  }
}

// What came from the mirrors (web seeds) and from other players, connection by connection.
// A connection that ended between two looks took its last bytes with it: what the payload
// grew by beyond what the open ones account for goes to the kind of connection that ended
// (players come and go faster than a look: a whole file over a LAN).
SwarmTraffic PeerSwarm::Session::Count() {
  std::vector<lt::peer_info> connected;
  handle.get_peer_info(connected);
  int players = 0;
  int64_t counted[2] = {0, 0};  // players, mirrors
  std::map<std::string, Connection> now;
  for (const lt::peer_info& p : connected) {
    const bool mirror = (p.connection_type & (lt::peer_info::web_seed | lt::peer_info::http_seed)) != lt::connection_type_t{};
    if (!mirror) ++players;
    const std::string key = p.ip.address().to_string() + ":" + std::to_string(p.ip.port()) + (mirror ? " web" : "");
    const auto found = seen.find(key);
    const int64_t before = found == seen.end() ? 0 : found->second.bytes;
    // A new connection from the same address and port starts again from 0.
    const int64_t gained = p.total_download >= before ? p.total_download - before : p.total_download;
    counted[mirror ? 1 : 0] += gained;
    now[key] = {p.total_download, mirror};
    if (found != seen.end()) seen.erase(found);
  }
  bool endedKind[2] = {false, false};
  for (const auto& [key, ended] : seen) endedKind[ended.mirror ? 1 : 0] = true;
  seen = std::move(now);
  const lt::torrent_status status = handle.status();
  // Bytes sent twice (two peers asked for the same block at the end) or that failed their hash
  // are not what anyone brought.
  const int64_t total = status.total_payload_download - status.total_redundant_bytes - status.total_failed_bytes;
  const int64_t rest = std::max<int64_t>(total - peerBytes - mirrorBytes - counted[0] - counted[1], 0);
  // No connection of either kind seen ending: players' when any is connected now, else the
  // mirrors' (a web seed's connection opened and closed between two looks).
  const bool toMirrors = endedKind[1] != endedKind[0] ? endedKind[1] : players == 0;
  counted[toMirrors ? 1 : 0] += rest;
  peerBytes += counted[0];
  mirrorBytes += counted[1];
  peers = players;
  uploaded = status.total_payload_upload;
  if ((counted[0] > 0 || counted[1] > 0) && events.traffic) events.traffic(counted[0], counted[1], options.tickMs);
  return {counted[0], counted[1]};
}

// Peers on the local network are in a class of their own, which libtorrent leaves uncapped
// (their bytes do not cross the player's uplink); the upload cap holds for them when the player
// says so (upload_rate_lan), "nothing" always. A change holds from the next round of the
// choker (every 15 s).
void PeerSwarm::Session::ApplyLimits() {
  const int64_t up = options.uploadLimit ? options.uploadLimit() : options.settings.uploadRateKB * 1000;
  const int64_t down = options.downloadLimit ? options.downloadLimit() : 0;
  if (up == uploadLimit && down == downloadLimit) return;
  const bool changed = uploadLimit != -2 && up != uploadLimit;
  uploadLimit = up;
  downloadLimit = down;
  lt::settings_pack pack;
  pack.set_int(lt::settings_pack::upload_rate_limit, RateSetting(up));
  pack.set_int(lt::settings_pack::download_rate_limit, RateSetting(down));
  // Nothing sent at all: no peer is let to ask (unchoked), nor offered pieces it may ask for
  // while it may not (the fast extension's allowed set).
  const lt::settings_pack defaults = lt::default_settings();
  for (const int setting : {lt::settings_pack::unchoke_slots_limit, lt::settings_pack::allowed_fast_set_size})
    pack.set_int(setting, up < 0 ? 0 : defaults.get_int(setting));
  session->apply_settings(pack);
  // They ask in turn with the others (libtorrent would let them ask at all times, and never
  // looks at that again once they are interested: "nothing" would not hold for them).
  lt::peer_class_info local = session->get_peer_class(lt::session::local_peer_class_id);
  local.ignore_unchoke_slots = false;
  local.upload_limit = options.settings.capLan ? RateSetting(up) : 0;
  session->set_peer_class(lt::session::local_peer_class_id, local);
  if (mirrorsApart) {
    lt::peer_class_info mirrors = session->get_peer_class(mirrorClass);
    mirrors.download_limit = RateSetting(down);
    session->set_peer_class(mirrorClass, mirrors);
  }
  if (changed)
    Log(up < 0 ? std::string("Nothing more is sent to other players")
               : "Other players are sent " + (up == 0 ? std::string("as much as they ask") : "at most " + std::to_string(up / 1000) + " KB/s"));
}

// The mirrors (the web seeds) in a class of their own, which the cap on what is sent to other
// players does not hold: a web seed's request would wait behind the pieces sent to players, and
// the mirror idle between its pieces (at half the mirror's rate sent to players, a web seed
// brought a third of what it brings alone). The player's speed limit holds for them. Through a
// proxy every connection is the proxy's.
void PeerSwarm::Session::ClassifyMirrors() {
  if (!options.socksProxy.empty()) return;
  std::vector<lt::address> addresses;
  for (const std::string& url : options.webSeeds)
    for (const lt::address& address : AddressesOf(url)) addresses.push_back(address);
  if (addresses.empty()) return;
  mirrorClass = session->create_peer_class("mirrors");
  lt::ip_filter filter = session->get_peer_class_filter();
  for (const lt::address& address : addresses)
    filter.add_rule(address, address, 1u << static_cast<std::uint32_t>(mirrorClass));
  session->set_peer_class_filter(filter);
  mirrorsApart = true;
}

// The mirrors are asked only while other players do not bring enough (see WebSeedPacing).
void PeerSwarm::Session::Pace(const SwarmTraffic& gained) {
  if (options.webSeeds.empty()) return;
  bool ask = true;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (fetching) {
      const lt::torrent_status status = handle.status(lt::torrent_handle::query_accurate_download_counters);
      const int64_t atMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
      ask = pacing.Next({atMs, status.total_wanted - status.total_wanted_done, gained.peerBytes, gained.mirrorBytes});
    }
  }
  if (ask == askingMirrors) return;
  askingMirrors = ask;
  for (const std::string& url : options.webSeeds) {
    if (ask) {
      handle.add_url_seed(url);
    } else {
      handle.remove_url_seed(url);
    }
  }
}

void PeerSwarm::Session::Look(Clock::time_point& lastGain) {
  std::vector<std::int64_t> progress;
  handle.file_progress(progress, lt::torrent_handle::piece_granularity);
  std::vector<std::pair<size_t, std::string>> whole;
  std::vector<size_t> back;
  std::vector<std::pair<size_t, int64_t>> moved;
  {
    std::lock_guard<std::mutex> lock(mutex);
    bool any = false;
    for (size_t k = 0; k < active.size(); ++k) {
      if (!active[k]) continue;
      any = true;
      const int64_t have = progress[static_cast<size_t>(static_cast<int>(fileOf[k]))];
      if (have > shown[k]) {
        if (shown[k] >= 0) lastGain = Clock::now();
        shown[k] = have;
        moved.push_back({k, have});
      }
      if (have == info->files().file_size(fileOf[k])) {
        active[k] = 0;
        whole.push_back({k, options.folder + "/" + info->files().file_path(fileOf[k])});
      }
    }
    if (!any) lastGain = Clock::now();
    // Nothing came for a while: no peer has the rest and no mirror serves it to the swarm.
    if (any && fetching && Clock::now() - lastGain > std::chrono::milliseconds(options.stallMs)) {
      for (size_t k = 0; k < active.size(); ++k) {
        if (!active[k]) continue;
        active[k] = 0;
        handle.file_priority(fileOf[k], lt::dont_download);
        back.push_back(k);
      }
      Log("The swarm brought nothing for " + std::to_string(options.stallMs / 1000) + " s: " + std::to_string(back.size()) +
          " files go to the mirrors");
    }
  }
  for (const auto& [k, have] : moved)
    if (events.progress) events.progress(k, have, info->files().file_size(fileOf[k]));
  for (const auto& [k, path] : whole)
    if (events.completed) events.completed(k, path);
  for (size_t k : back)
    if (events.givenBack) events.givenBack(k);
}

// A mirror that served pieces which, with a lying peer's blocks in them, failed their hash is
// banned with the liars; the publisher's mirrors serve what the publisher published, so each
// comes back.
void PeerSwarm::Session::KeepWebSeeds() {
  if (options.webSeeds.empty() || !askingMirrors) return;
  const std::set<std::string> present = handle.url_seeds();
  for (const std::string& url : options.webSeeds) {
    if (present.count(url)) continue;
    handle.add_url_seed(url);
    Log("Web seed " + url + " put back: the pieces it was blamed for were shared with peers");
  }
}

}  // namespace wyn
