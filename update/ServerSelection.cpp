// Choosing the update server: the servers of the player's update point measured, the fastest first.
#include <algorithm>
#include <cstdlib>

#include "state/LauncherState.h"
#include "state/RunReport.h"
#include "state/StatusText.h"
#include "update/CAutoUpdater.h"
#include "transfer/CEchoProber.h"
#include "transfer/SchemeUnit.h"
#include "transfer/ServerAddress.h"

namespace wyn {

namespace {
constexpr int32_t kNoAnswer = -1;
constexpr int32_t kAnswerLimitMs = 10000;  // a time at or above this counts as no answer
}  // namespace

const std::vector<std::string>& CAutoUpdater::SelectedList() const {
  return launcherState.updatePoint == 2 ? m_servers2 : m_servers1;
}

const std::vector<int>& CAutoUpdater::SelectedLines() const {
  return launcherState.updatePoint == 2 ? m_serverLines2 : m_serverLines1;
}

void CAutoUpdater::ProbeServers() {
  const std::vector<std::string>& list = SelectedList();
  const bool second = launcherState.updatePoint == 2;
  if (list.empty()) {
    SetStatusText(m_pNotifyWnd, "Please press the \"Update\" button to start the autopatch");
    throw ClosedUpdatePoint(m_configFile + " has no " + (second ? "server_ipn" : "server_ip") +
                            " line: no update server for update point " + (second ? "2" : "1"));
  }
  SetStatusText(m_pNotifyWnd, "Searching best Update Server");
  CEchoProber prober(updateTimings.echoTimeoutMs);
  ServerProbes probes{prober, updateTimings.echoTimeoutMs};
  const std::vector<int>& lines = SelectedLines();
  m_usable.assign(list.size(), false);
  std::string unusable;
  for (size_t i = 0; i < list.size(); ++i) {
    // Each server is measured as its scheme measures it (an FTP server by the echo of its host;
    // a web server by the time its port takes to accept a connection, as CDNs often drop echo
    // requests). An entry that names no server is never asked (and named, with its line).
    ServerAddress address;
    std::string why;
    if (!ParseServerEntry(list[i], address, &why)) {
      const int line = i < lines.size() ? lines[i] : 0;
      const std::string text = m_configFile + (line > 0 ? " line " + std::to_string(line) : std::string()) + ": \"" +
                               ShownEntry(list[i]) + "\" is not a server (" + why +
                               "; an entry is HOST, HOST:PORT, ftp://HOST[:PORT] or http(s)://HOST[:PORT][/PATH])";
      runReport.warnings.Add(text);
      unusable += (unusable.empty() ? "" : "\n") + text;
      m_echoTimes.push_back(kNoAnswer);
      continue;
    }
    m_usable[i] = true;
    m_echoTimes.push_back(SchemeOf(address).ProbeTime(address, probes));
  }
  m_noUsableServer = std::find(m_usable.begin(), m_usable.end(), true) == m_usable.end();
  m_unusableServers = m_noUsableServer ? unusable : std::string();
  SelectServer(0);
}

void CAutoUpdater::SelectServer(uint16_t n) {
  const std::vector<std::string>& list = SelectedList();
  if (list.empty()) return;
  std::vector<int32_t> times = m_echoTimes;
  times.resize(list.size(), kNoAnswer);
  int found = -1;
  for (unsigned pass = 0; pass <= n; ++pass) {
    found = -1;
    for (size_t i = 0; i < times.size(); ++i) {
      if (times[i] == kNoAnswer || times[i] >= kAnswerLimitMs) continue;
      if (found < 0 || times[i] < times[static_cast<size_t>(found)]) found = static_cast<int>(i);
    }
    if (found < 0) break;
    times[static_cast<size_t>(found)] = kNoAnswer;
  }
  if (found >= 0) {
    m_server = list[static_cast<size_t>(found)];
    return;
  }
  // None (more) answered: one drawn at random, from those that name a server when any does.
  std::vector<size_t> candidates;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i >= m_usable.size() || m_usable[i]) candidates.push_back(i);
  }
  if (candidates.empty()) {
    for (size_t i = 0; i < list.size(); ++i) candidates.push_back(i);
  }
  m_server = list[candidates[static_cast<size_t>(std::rand()) % candidates.size()]];
}

}  // namespace wyn
