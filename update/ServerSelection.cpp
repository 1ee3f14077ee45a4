// Choosing the update server: ICMP echo times of the player's update point, fastest first.
#include <cstdlib>

#include "state/LauncherState.h"
#include "state/RunReport.h"
#include "state/StatusText.h"
#include "update/CAutoUpdater.h"
#include "update/CEchoProber.h"
#include "update/FtpAddress.h"

namespace wyn {

namespace {
constexpr int32_t kNoAnswer = -1;
constexpr int32_t kAnswerLimitMs = 10000;  // a time at or above this counts as no answer
}  // namespace

const std::vector<std::string>& CAutoUpdater::SelectedList() const {
  return launcherState.updatePoint == 2 ? m_servers2 : m_servers1;
}

void CAutoUpdater::ProbeServers() {
  const std::vector<std::string>& list = SelectedList();
  if (list.empty()) {
    const bool second = launcherState.updatePoint == 2;
    runReport.failureDetail.Set(m_configFile + " has no " + (second ? "server_ipn" : "server_ip") +
                                " line: no update server for update point " + (second ? "2" : "1"));
    SetStatusText(m_pNotifyWnd, "Please press the \"Update\" button to start the autopatch");
    throw ClosedUpdatePoint();
  }
  SetStatusText(m_pNotifyWnd, "Searching best Update Server");
  CEchoProber prober(updateTimings.echoTimeoutMs);
  for (const std::string& server : list) {
    // An entry may carry an FTP port; the echo goes to its host.
    FtpAddress address;
    const bool usable = ParseServerEntry(server, address);
    if (!usable) runReport.warnings.Add(m_configFile + ": \"" + server + "\" is not a server (HOST, HOST:PORT or ftp://HOST:PORT)");
    m_echoTimes.push_back(usable ? prober.Ping(address.host) : kNoAnswer);
  }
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
  m_server = found >= 0 ? list[static_cast<size_t>(found)] : list[static_cast<size_t>(std::rand()) % list.size()];
}

}  // namespace wyn
