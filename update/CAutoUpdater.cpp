// The update engine's construction and its end: the window it reports to.
#include "update/CAutoUpdater.h"

#include "platform/OwnDirectory.h"
#include "platform/ProcessExit.h"
#include "swarm/PeerSwarm.h"
#include "transfer/TransferLane.h"
#include "trust/SignedRelease.h"

namespace wyn {

// Shared by every engine, so tests must change them before the engine they shorten is constructed.
CAutoUpdater::Timings CAutoUpdater::updateTimings;
ServerFileBounds CAutoUpdater::fileBounds;

// The fixed text shown to the player, whatever the cause; the cause is read through cause().
const char* ClosedUpdatePoint::what() const noexcept {
  return "此区自动更新服务尚未开放，请点击 \"选择更新点\" 按钮更换网络接入!\n";
}

// Fills only the fields: nothing is read, probed or staged, so tests call Configure's steps
// themselves.
CAutoUpdater::CAutoUpdater(WindowPort* window, std::string configFile, Unconfigured)
    : CFtpDownloader("zandownload", 1), m_pNotifyWnd(window), m_configFile(std::move(configFile)) {}

CAutoUpdater::CAutoUpdater(WindowPort* window, std::string configFile)
    : CAutoUpdater(window, std::move(configFile), Unconfigured{}) {
  Configure();
}

// Drops the exit hook Configure registered before removing the staging folder itself.
CAutoUpdater::~CAutoUpdater() {
  SetExitCleanup(nullptr);
  RemoveStagingFolder();
}

void CAutoUpdater::Notify(WindowNotification n) { wyn::Notify(m_pNotifyWnd, n); }

}  // namespace wyn
