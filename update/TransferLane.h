#pragma once

#include "update/CFtpDownloader.h"
#include "update/EntryProgress.h"

namespace wyn {

class CAutoUpdater;

// One more transfer of a run that fetches several files at once: a connection of its own to
// the engine's server, with the engine's login and time-outs, reporting its progress to the
// engine as the engine's own transfer does.
class TransferLane : public CFtpDownloader {
 public:
  TransferLane(CAutoUpdater& owner, const std::string& server, const std::string& user, const std::string& password);

  EntryProgress* current = nullptr;  // the progress share of the entry this lane works on

 protected:
  int OnFileBegin(const std::string& remotePath) override;
  int OnBlockRead(uint32_t bytes, uint32_t milliseconds) override;
  int OnFileDone(const std::string& remotePath, const std::string& localPath) override;

 private:
  CAutoUpdater& m_owner;
};

}  // namespace wyn
