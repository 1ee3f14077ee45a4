// The update run's configuration: Update.cfg's keys read, each value checked, the network and
// trust settings made ready before any server is asked.
#include <cerrno>
#include <cstring>
#include <set>

#include "platform/CText.h"
#include "platform/ConfigFile.h"
#include "platform/OwnDirectory.h"
#include "platform/ProcessExit.h"
#include "platform/TickCount.h"
#include "state/LauncherState.h"
#include "state/PlayerControls.h"
#include "state/StartupValues.h"
#include "trust/SignedRelease.h"
#include "update/CAutoUpdater.h"

namespace wyn {

// The order matters: ReadConfig fills the members, CheckNetworkKeys judges them and builds
// m_trust, and only then are the proxy and CA file handed to the network and the servers probed. A
// throw from ReadConfig or ProbeServers leaves no exit hook registered, since that is set last.
void CAutoUpdater::Configure() {
  ReadConfig();
  CheckNetworkKeys();
  SetNetwork(m_proxy, m_caFile);
  // KB here are 1000 bytes: min_rate=4 gives a floor of 4000 bytes per second; 0 leaves no floor.
  SetRateFloor(m_minRateKB * 1000);
  // The cap the player set for this installation (in the window) holds over max_rate.
  playerControls.SetPublisherCap(m_maxRateKB * 1000);
  playerControls.SetRateCap(LoadPlayerRateCap());
  TakePlayersSharing();
  launcherState.gameProgram.Set(m_gameProgram);
  Notify(WindowNotification::ConfigLoaded);
  // Seeds std::rand from the tick count so that runs do not all draw the same sequence.
  std::srand(GetTickCount());
  ProbeServers();
  // The defaults, or ftp_user and ftp_password when the file set them, become the login after
  // probing.
  m_user = m_defaultUser;
  m_password = m_defaultPassword;
  PrepareStagingFile();
  // Files are written in the staging folder and renamed into place; what a killed run left
  // there goes now, and the folder goes with the run, however it ends.
  PrepareStagingFolder();
  SetExitCleanup(&RemoveStagingFolderAtExit);
}

// Faults are collected in m_configFaults rather than thrown; each names where its key was set.
void CAutoUpdater::CheckNetworkKeys() {
  // A key the file never set (channel left at its default) is placed at the file as a whole.
  const auto place = [this](const std::string& key) {
    const auto it = m_keyPlaces.find(key);
    return it == m_keyPlaces.end() ? m_configFile : it->second;
  };
  if (!m_proxy.empty()) {
    static const char* const kSchemes[] = {"http://", "https://", "socks4://", "socks4a://", "socks5://", "socks5h://"};
    const bool known = m_proxy.find("://") == std::string::npos ||
                       std::any_of(std::begin(kSchemes), std::end(kSchemes),
                                   [this](const char* s) { return m_proxy.rfind(s, 0) == 0; });
    if (!known || m_proxy.find_first_of(" \t") != std::string::npos)
      m_configFaults.push_back(place("proxy") + ": proxy=" + ShownEntry(m_proxy) +
                               " is not a proxy (http://HOST:PORT or socks5h://HOST:PORT)");
  }
  // errno here is the one access set, so the message gives why the file is unreadable.
  if (!m_caFile.empty() && ::access(m_caFile.c_str(), R_OK) != 0)
    m_configFaults.push_back(place("ca_file") + ": ca_file " + m_caFile + " cannot be read: " + std::strerror(errno));
  // Unchecked updates are not what a release_key or release_root asked for: a trust setting
  // that cannot be used asks no server.
  if (!IsChannelName(m_channel))
    m_configFaults.push_back(place("channel") + ": channel=" + m_channel +
                             " is not a channel name (letters, digits, '.', '_' and '-', at most 32)");
  // With both set neither is used: m_trust stays null and the fault keeps the check from asking
  // any server.
  if (!m_releaseKeyText.empty() && !m_releaseRootText.empty()) {
    m_configFaults.push_back(place("release_root") + ": release_key and release_root are both set (" +
                             place("release_key") + "): keep the one the publisher gave");
  } else if (!m_releaseKeyText.empty() || !m_releaseRootText.empty()) {
    const bool root = !m_releaseRootText.empty();
    const char* name = root ? "release_root" : "release_key";
    minisign::PublicKey key;
    std::string why;
    // The parsed key becomes m_followedRoot for a release_key as well as for a release_root.
    if (minisign::ParsePublicKey(root ? m_releaseRootText : m_releaseKeyText, key, &why)) {
      m_trust = std::make_unique<SignedRelease>(key, root, m_channel);
      m_followedRoot = key;
    } else {
      m_configFaults.push_back(place(name) + ": " + name + " is " + why);
    }
  }
}

// Each call starts from a cleared m_configEnd; unknown holds the keys already warned about, so
// each unknown key is warned about once.
Result<> CAutoUpdater::ReadConfiguration() {
  std::set<std::string> unknown;
  m_configEnd.reset();
  const bool read = ReadConfigFile(
      m_configFile,
      [&](const std::string& key, const std::string& value, int line) {
        if (m_configEnd) return;  // the file asks for another launcher: nothing past that line counts
        // insert().second is false for a key seen before, so a repeated unknown key gives no
        // second warning.
        if (!IsConfigKey(key) && unknown.insert(key).second) {
          const std::string nearest = NearestWord(key, ConfigKeys());
          runReport.warnings.Add(m_configFile + ": unknown key \"" + key + "\"" +
                                 (nearest.empty() ? std::string(" (ignored)") : " (did you mean \"" + nearest + "\"?)"));
        }
        // Set before OnConfigKey so that WarnValue and m_keyPlaces name this line through
        // ConfigPlace.
        m_configLine = line;
        OnConfigKey(key, value);
      },
      [&](int line, const std::string& key) {
        // After a cooperate line, over-long lines are not reported either.
        if (m_configEnd) return;
        // A setting that cannot be read whole is named; one of trust ends the run before any
        // server is asked, rather than leave the check off.
        const std::string text = m_configFile + " line " + std::to_string(line) + " is longer than 1023 characters" +
                                 (key.empty() ? std::string() : " (" + key + "=...)") + " and cannot be read";
        runReport.warnings.Add(text);
        // An unreadable trust key becomes a fault, so the run stops instead of running without the
        // check.
        if (IsTrustKey(key)) m_configFaults.push_back(text + ": " + key + " is a setting of trust");
      });
  // Reset so that ConfigPlace names the file alone once reading is done.
  m_configLine = 0;
  // errno is the one left by the failed read of the file.
  if (!read) return Failure{FailureKind::Local, "cannot read " + m_configFile + ": " + std::strerror(errno), Step::Configuration};
  // The partner's failure carries the required code, so the run ends with it.
  if (m_configEnd) return *m_configEnd;
  return Done();
}

// Only codes 1001 and 1002 have a portal name; every other code gives "".
const char* PartnerPortalName(int32_t code) {
  return code == 1001 ? "Qorvane" : code == 1002 ? "Tesmilo" : "";
}

// Built once on first use; IsConfigKey searches it linearly, and NearestWord draws suggestions
// from it.
const std::vector<std::string>& CAutoUpdater::ConfigKeys() {
  static const std::vector<std::string> keys = {
      "server_ip", "server_ipn", "run",      "skip_update",  "web_addr",  "news_addr",      "regs_addr",
      "chrg_addr", "parallel",   "max_rate", "ftp_user",     "ftp_password", "cooperate", "remove_retired",
      "proxy",     "ca_file",    "release_key", "patches",   "release_root", "channel",  "min_rate",
      "peers",     "upload_rate", "upload_rate_lan", "peers_lan_only", "peers_lsd", "peer_port", "peer_address", "dht", "dht_nodes",
      "seed_space",
  };
  return keys;
}

// proxy is not among them: a bad proxy is still a fault in CheckNetworkKeys, but an over-long one
// is only warned about.
bool CAutoUpdater::IsTrustKey(const std::string& key) {
  return key == "release_key" || key == "release_root" || key == "channel" || key == "ca_file";
}

bool CAutoUpdater::IsConfigKey(const std::string& key) {
  const auto& keys = ConfigKeys();
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

std::string CAutoUpdater::ConfigPlace() const {
  return m_configFile + (m_configLine > 0 ? " line " + std::to_string(m_configLine) : std::string());
}

// A value that cannot work is said once, with what is used instead.
void CAutoUpdater::WarnValue(const std::string& key, const std::string& value, const std::string& problem,
                             const std::string& used) {
  runReport.warnings.Add(ConfigPlace() + ": " + key + "=" + value + " " + problem + "; " + used + " is used");
}

void CAutoUpdater::OnConfigKey(std::string key, std::string value) {
  // Each server is pushed with its line, so m_servers1[i] always pairs with m_serverLines1[i], and
  // likewise for the second list.
  if (key == "server_ip") {
    m_servers1.push_back(value);
    m_serverLines1.push_back(m_configLine);
  } else if (key == "server_ipn") {
    m_servers2.push_back(value);
    m_serverLines2.push_back(m_configLine);
  } else if (key == "run") {
    m_gameProgram = value;
  } else if (key == "skip_update") {
    m_skipUpdate = AtoiLike(value);
  } else if (key == "web_addr") {
    launcherState.webAddr.Set(value);
  } else if (key == "news_addr") {
    launcherState.newsAddr.Set(value);
  } else if (key == "regs_addr") {
    launcherState.regsAddr.Set(value);
  } else if (key == "chrg_addr") {
    launcherState.chrgAddr.Set(value);
  } else if (key == "parallel") {
    // The value is clamped to 1..16 before it is judged: "20" gives 16 with a warning, and "0"
    // gives 1 with a warning.
    const int64_t wanted = AtollLike(value);
    m_parallel = static_cast<int32_t>(std::clamp<int64_t>(wanted, 1, kMaxParallel));
    if (!IsDecimal(value) || wanted < 1) {
      WarnValue(key, value, "is not a number from 1 to " + std::to_string(kMaxParallel), std::to_string(m_parallel));
    } else if (wanted > kMaxParallel) {
      WarnValue(key, value, "is more than " + std::to_string(kMaxParallel), std::to_string(m_parallel));
    }
  } else if (key == "min_rate") {
    // A non-decimal value falls back to 4 KB/s; an explicit 0 is kept and means no floor.
    m_minRateKB = IsDecimal(value) ? AtollLike(value) : kDefaultMinRateKB;
    if (!IsDecimal(value)) WarnValue(key, value, "is not a number of KB per second", std::to_string(kDefaultMinRateKB));
  } else if (key == "max_rate") {
    // A non-decimal value means no cap (0), as does an explicit 0.
    m_maxRateKB = IsDecimal(value) ? AtollLike(value) : 0;
    if (!IsDecimal(value)) WarnValue(key, value, "is not a number of KB per second", "no cap");
  } else if (key == "patches") {
    // The defaults differ for bad values: any patches value but "0" keeps patches on, while
    // remove_retired is on only for exactly "1".
    m_patchesEnabled = value != "0";
    if (value != "0" && value != "1") WarnValue(key, value, "is neither 0 nor 1", "1 (patches are used)");
  } else if (key == "remove_retired") {
    m_removeRetired = value == "1";
    if (value != "0" && value != "1") WarnValue(key, value, "is neither 0 nor 1", "0 (installed files are kept)");
  } else if (key == "proxy" || key == "ca_file" || key == "release_key" || key == "release_root" || key == "channel") {
    (key == "proxy" ? m_proxy : key == "ca_file" ? m_caFile : key == "release_key" ? m_releaseKeyText
     : key == "release_root" ? m_releaseRootText : m_channel) = value;
    // A later line for the same key overwrites both the value and its recorded place, so the last
    // one wins.
    m_keyPlaces[key] = ConfigPlace();
  } else if (OnSharingKey(key, value)) {
  } else if (key == "ftp_user") {
    m_defaultUser = value;
  } else if (key == "ftp_password") {
    m_defaultPassword = value;
  } else if (key == "cooperate") {
    // A code equal to this launcher's partnerCode is accepted silently; any other stores a failure
    // that ends reading at this line.
    const int32_t required = AtoiLike(value);
    if (required == partnerCode) return;
    const char* portal = PartnerPortalName(required);
    const std::string why = m_configFile + " (cooperate=" + value + ") wants the launcher started by " +
                            (*portal != '\0' ? std::string("the ") + portal + " game portal" : "partner portal " + value);
    // The run ends with the line (UpdateDriver.cpp): another launcher is to start the game.
    m_configEnd = Failure{FailureKind::Configuration, why, Step::Configuration, required};
  }
}

}  // namespace wyn
