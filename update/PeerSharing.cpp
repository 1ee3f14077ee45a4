// Sharing the release with other players: Update.cfg's settings of it, the torrent the server
// offers for the release, the peer swarm fed the fetch plan beside the transfers, and seeding.
// A file the swarm brings is put in place by the same unpacking, size bound and digest check as
// one from a mirror; a peer can slow a player down, never put a byte in place the manifest
// does not name.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "manifest/EntryName.h"
#include "manifest/UpdateLog.h"
#include "platform/CText.h"
#include "platform/InstallationPath.h"
#include "state/LauncherState.h"
#include "state/PlayerControls.h"
#include "swarm/PeerSwarm.h"
#include "swarm/ReleaseTorrent.h"
#include "transfer/ServerAddress.h"
#include "trust/SignedRelease.h"
#include "update/CAutoUpdater.h"
#include "update/Decompress.h"

namespace wyn {

namespace {

bool ReadSwitch(const std::string& value, bool& to) {
  if (value != "0" && value != "1") return false;
  to = value == "1";
  return true;
}

// host:port of a SOCKS5 proxy address ("socks5://host:port", "socks5h://..."), else empty.
std::string SocksProxy(const std::string& proxy) {
  for (const char* scheme : {"socks5://", "socks5h://"}) {
    if (proxy.rfind(scheme, 0) == 0) return proxy.substr(std::char_traits<char>::length(scheme));
  }
  return {};
}

// What the player lets other players have now (changed in the window while the swarm runs):
// bytes a second (0: no cap), or less than 0 for nothing.
int64_t SharingNow() {
  const int64_t sharing = playerControls.EffectiveSharing();
  return sharing == PlayerControls::kSharingOff ? -1 : sharing;
}

}  // namespace

bool CAutoUpdater::OnSharingKey(const std::string& key, const std::string& value) {
  SwarmSettings& s = m_sharing;
  const SwarmSettings defaults;
  if (key == "peers") {
    if (!ReadSwitch(value, s.enabled)) WarnValue(key, value, "is neither 0 nor 1", "1 (peers are used)");
  } else if (key == "upload_rate_lan") {
    if (!ReadSwitch(value, s.capLan)) WarnValue(key, value, "is neither 0 nor 1", "0 (peers on the local network are not capped)");
  } else if (key == "peers_lan_only") {
    if (!ReadSwitch(value, s.lanOnly)) WarnValue(key, value, "is neither 0 nor 1", "0 (peers from anywhere)");
  } else if (key == "peers_lsd") {
    if (!ReadSwitch(value, s.localDiscovery)) WarnValue(key, value, "is neither 0 nor 1", "1 (peers looked for on the LAN)");
  } else if (key == "dht") {
    if (!ReadSwitch(value, s.dht)) WarnValue(key, value, "is neither 0 nor 1", "0 (no DHT)");
  } else if (key == "dht_nodes") {
    s.dhtNodes = value;
  } else if (key == "peer_address") {
    s.address = value;
  } else if (key == "upload_rate" || key == "seed_space") {
    int64_t& to = key == "upload_rate" ? s.uploadRateKB : s.keepMB;
    const int64_t fallback = key == "upload_rate" ? defaults.uploadRateKB : defaults.keepMB;
    to = IsDecimal(value) ? AtollLike(value) : fallback;
    if (!IsDecimal(value))
      WarnValue(key, value, key == "upload_rate" ? "is not a number of KB per second" : "is not a number of MB",
                std::to_string(fallback));
  } else if (key == "peer_port") {
    const int64_t port = IsDecimal(value) ? AtollLike(value) : 0;
    s.port = port >= 1 && port <= 65535 ? static_cast<int>(port) : defaults.port;
    if (s.port != port) WarnValue(key, value, "is not a port from 1 to 65535", std::to_string(defaults.port));
  } else {
    return false;
  }
  return true;
}

// The player's choice made in the window holds over Update.cfg's peers and upload_rate, as the
// speed limit over max_rate; the window shows Update.cfg's until the player makes one.
void CAutoUpdater::TakePlayersSharing() {
  playerControls.SetPublisherSharing(m_sharing.enabled ? m_sharing.uploadRateKB * 1000 : PlayerControls::kSharingOff);
  playerControls.SetSharing(LoadPlayerSharing());
  const int64_t choice = playerControls.Sharing();
  if (choice == PlayerControls::kNotSet) return;
  m_sharing.enabled = choice != PlayerControls::kSharingOff;
  if (m_sharing.enabled) m_sharing.uploadRateKB = choice / 1000;
}

std::string CAutoUpdater::PeersOffReason() const {
  if (playerControls.Sharing() == PlayerControls::kSharingOff) return "sharing with other players is off in the launcher's window";
  if (!m_sharing.enabled) return "peers=0 in " + m_configFile;
  if (!m_proxy.empty() && SocksProxy(m_proxy).empty())
    return "a proxy is set (" + ShownEntry(m_proxy) + ") and other players are reached only through a SOCKS5 proxy";
  return {};
}

// The HTTP(S) servers of the update point, the selected one first: each serves run_dest/ as
// the torrent names it, and so is a web seed of it.
std::vector<std::string> CAutoUpdater::WebSeeds() const {
  std::vector<std::string> seeds;
  std::vector<std::string> servers{m_server};
  for (const std::string& entry : SelectedList()) servers.push_back(entry);
  const std::string probe = "run_dest/x";
  for (const std::string& entry : servers) {
    ServerAddress address;
    if (!ParseServerEntry(entry, address) || address.scheme == Scheme::Ftp) continue;
    std::string url = FileUrl(address, probe);
    url.resize(url.size() - probe.size());
    if (std::find(seeds.begin(), seeds.end(), url) == seeds.end()) seeds.push_back(url);
  }
  return seeds;
}

// The torrent the server offers for its release; with a release_key or release_root, only the
// one signed for the release this run installs.
std::optional<std::string> CAutoUpdater::FetchReleaseTorrent() {
  const std::string path = std::string("run_dest/") + kReleaseTorrent;
  // Not one of the game's files: the window's file and count do not hear of it.
  const int hooks = HooksEnabled();
  SetHooksEnabled(0);
  Result<std::string> torrent = FetchServerText(path, fileBounds.torrent);
  Result<std::string> signature = Failure{FailureKind::Refused, "not asked"};
  if (torrent && m_trust) signature = FetchSmallFile(std::string("run_dest/") + kTorrentSignature);
  SetHooksEnabled(hooks);
  if (!torrent) {
    WriteLog("No peers: %s cannot be had (%s)\n", path.c_str(), torrent.failure().cause.c_str());
    return std::nullopt;
  }
  if (m_trust) {
    const std::string why = !signature ? std::string("run_dest/") + kTorrentSignature + " cannot be had (" +
                                             signature.failure().cause + ")"
                                       : m_trust->CheckTorrent(signature.value(), torrent.value());
    if (!why.empty()) {
      WriteLog("No peers: the torrent is refused: %s\n", why.c_str());
      runReport.warnings.Add("The server's torrent is refused, so no other player is asked: " + why);
      return std::nullopt;
    }
  }
  return std::move(torrent.value());
}

bool CAutoUpdater::JoinSwarm(FetchPlan& plan, FetchSchedule& schedule, SerialWorker& applier) {
  m_swarm.reset();
  std::error_code ec;
  if (const std::string off = PeersOffReason(); !off.empty()) {
    if (!m_sharing.enabled) std::filesystem::remove_all(kSwarmFolder, ec);  // nothing kept for sharing
    WriteLog("No peers: %s\n", off.c_str());
    if (Tracing()) Trace("no peers: " + off);
    return false;
  }
  if (plan.empty()) return false;
  std::optional<std::string> torrent = FetchReleaseTorrent();
  if (!torrent) return false;
  std::vector<TorrentFile> files;
  std::string why;
  if (!ReadReleaseTorrent(*torrent, files, why)) {
    WriteLog("No peers: %s\n", why.c_str());
    return false;
  }
  // Packed files of earlier releases that this one does not list go.
  std::set<std::string> listed;
  std::map<std::string, int64_t> sizes;
  for (const TorrentFile& file : files) {
    listed.insert(file.name);
    sizes[file.name] = file.size;
  }
  const std::filesystem::path kept = std::filesystem::path(kSwarmFolder) / "run_dest";
  for (auto it = std::filesystem::recursive_directory_iterator(kept, ec); !ec && it != std::filesystem::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file(ec) && !listed.count(it->path().lexically_relative(kept).generic_string()))
      std::filesystem::remove(it->path(), ec);
  }
  // The swarm's share: files it can bring whole (a patch is fewer bytes from the mirror), whose
  // names may be written here, as many as the space kept for sharing holds.
  std::vector<SwarmWant> wants(plan.size());
  int64_t room = m_sharing.keepMB * 1024 * 1024;
  struct statvfs disk {};
  if (::statvfs(".", &disk) == 0) {
    const int64_t free = static_cast<int64_t>(disk.f_bavail) * static_cast<int64_t>(disk.f_frsize);
    room = std::min<int64_t>(room, free - static_cast<int64_t>(SpaceNeeded(plan)) - 64 * 1024 * 1024);
  }
  int64_t taken = 0;
  for (size_t k = 0; k < plan.size(); ++k) {
    const FetchItem& item = plan[k];
    const auto size = sizes.find(item.entry.name);
    if (item.patch || size == sizes.end() || EntryNameProblem(item.entry.name) ||
        !StaysInsideInstallation(m_installationRoot, item.entry.name) || taken + size->second > room)
      continue;
    taken += size->second;
    wants[k] = {item.entry.name, GzipBound(std::max<int64_t>(item.entry.size, 0))};
  }
  PeerSwarm::Options options;
  options.settings = m_sharing;
  options.webSeeds = WebSeeds();
  options.socksProxy = SocksProxy(m_proxy);
  options.stallMs = updateTimings.swarmStallMs;
  options.uploadLimit = SharingNow;
  options.downloadLimit = [] { return playerControls.EffectiveCap(); };
  m_swarm = PeerSwarm::Join(options, *torrent, wants, why);
  if (!m_swarm) {
    WriteLog("No peers: %s\n", why.c_str());
    return false;
  }
  std::vector<bool> held(plan.size());
  size_t claimed = 0;
  for (size_t k = 0; k < plan.size(); ++k) claimed += (held[k] = m_swarm->Claims(k)) ? 1 : 0;
  WriteLog("Sharing with other players: %zu of %zu files from the swarm, %zu web seeds\n", claimed, plan.size(),
           options.webSeeds.size());
  if (Tracing()) Trace("the swarm fetches " + std::to_string(claimed) + " of " + std::to_string(plan.size()) + " files");
  if (claimed == 0) {
    m_swarm.reset();
    return false;
  }
  // With a web seed the swarm reaches the mirror itself: the transfers fetch what it gives back.
  // Without one (FTP) they fetch from the front, and take over from the swarm what is left.
  PeerSwarm* swarm = m_swarm.get();
  schedule.HandToSwarm(held, options.webSeeds.empty(), [swarm](size_t k) { swarm->Release(k); });
  FetchPlan& items = plan;  // each item's progress and outcome are the swarm's to set
  PeerSwarm::Events events;
  events.progress = [this, &items](size_t k, int64_t have, int64_t size) {
    // The file shown is the one the swarm brought bytes of last.
    const std::string name = std::string("run_dest/") + items[k].entry.name;
    if (launcherState.currentFile.Get() != name) ReportFileBegin(name);
    launcherState.bytesDone += items[k].progress.Advance(have, size);
    Notify(WindowNotification::ProgressChanged);
  };
  events.completed = [this, &items, &schedule, &applier](size_t k, const std::string& path) {
    if (!schedule.SwarmCompleted(k)) return;
    ReportFileDone(items[k].progress);
    applier.Submit([this, &items, k, path, &schedule] { ApplySwarmFile(items[k], k, path, schedule); });
  };
  events.givenBack = [&schedule](size_t k) { schedule.GiveBack(k); };
  events.traffic = [this](int64_t fromPeers, int64_t fromMirrors, uint32_t ms) {
    runReport.peerBytes += fromPeers;
    runReport.mirrorBytes += fromMirrors;
    runReport.bytesOnWire += fromPeers + fromMirrors;
    launcherState.AddTransferSample(static_cast<uint32_t>(fromPeers + fromMirrors), ms);
    Notify(WindowNotification::RateChanged);
  };
  events.log = [](const std::string& line) { WriteLog("%s\n", line.c_str()); };
  m_swarm->Start(std::move(events));
  return true;
}

// On the applier's thread, as PutInPlace for a fetched file.
void CAutoUpdater::ApplySwarmFile(FetchItem& item, size_t index, const std::string& path, FetchSchedule& schedule) {
  PrepareTarget(item.entry);
  LocalFile file;
  file.name = path;
  file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  Result<> placed = file.fd >= 0 ? ApplyEntry(item.entry, file)
                                 : Result<>(Failure{FailureKind::Transfer, "cannot read " + path + ": " + std::strerror(errno)});
  if (file.fd >= 0) ::close(file.fd);
  if (placed) {
    item.outcome = ItemOutcome::Placed;
    schedule.Done(index);
    return;
  }
  launcherState.filesDone -= 1;
  const Failure& failure = placed.failure();
  if (failure.kind == FailureKind::Local) return schedule.StopForLocalFault(index, failure);
  // What the swarm brought is not the listed file: the mirrors fetch it.
  WriteLog("<%s> from the swarm is not the listed file: fetched from the mirror\n", item.entry.name);
  schedule.Requeue(index, failure);
}

std::unique_ptr<PeerSwarm> CAutoUpdater::HandOverSwarm() { return std::move(m_swarm); }

bool CAutoUpdater::SeedRelease(const std::function<bool(int peers, int64_t sent)>& stop, std::string& why) {
  if (const std::string off = PeersOffReason(); !off.empty()) {
    why = "no peers: " + off;
    return false;
  }
  m_swarm.reset();  // the download's swarm: its port is the one to listen on
  std::optional<std::string> torrent = FetchReleaseTorrent();
  std::vector<TorrentFile> files;
  if (!torrent || !ReadReleaseTorrent(*torrent, files, why)) {
    if (why.empty()) why = "the server offers no torrent of its release (see ulog.txt)";
    return false;
  }
  // Every file of the installed release, packed as served: fetched once, shared from then on.
  m_manifest.LoadLocalRecord();
  std::vector<SwarmWant> wants;
  for (const TorrentFile& file : files) {
    const FileInfo* listed = m_manifest.Find(file.name);
    if (listed != nullptr) wants.push_back({file.name, GzipBound(std::max<int64_t>(listed->size, 0))});
  }
  PeerSwarm::Options options;
  options.settings = m_sharing;
  options.settings.keepMB = INT64_MAX / (2 * 1024 * 1024);  // a seeding machine keeps the release whole
  options.webSeeds = WebSeeds();
  options.socksProxy = SocksProxy(m_proxy);
  options.stallMs = UINT32_MAX;
  options.uploadLimit = SharingNow;
  options.downloadLimit = [] { return playerControls.EffectiveCap(); };
  m_swarm = PeerSwarm::Join(options, *torrent, wants, why);
  if (!m_swarm) return false;
  PeerSwarm::Events events;
  events.traffic = [](int64_t fromPeers, int64_t fromMirrors, uint32_t) {
    runReport.peerBytes += fromPeers;
    runReport.mirrorBytes += fromMirrors;
  };
  events.log = [](const std::string& line) { WriteLog("%s\n", line.c_str()); };
  m_swarm->Start(std::move(events));
  WriteLog("Sharing the release with other players: %zu files\n", wants.size());
  while (!stop(m_swarm->Peers(), m_swarm->Uploaded())) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  m_swarm.reset();
  return true;
}

}  // namespace wyn
