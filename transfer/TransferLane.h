#pragma once

#include <string>

#include "transfer/CFtpDownloader.h"
#include "transfer/EntryProgress.h"
#include "transfer/TransferReports.h"

namespace wyn {

// One more transfer of a run that fetches several files at once: a connection of its own to
// the run's server, with the run's login and time-outs, reporting its progress where the
// run's own transfer reports it.
class TransferLane : public CFtpDownloader {
 public:
  TransferLane(TransferReports& reports, const std::string& server, const std::string& user,
               const std::string& password);

  EntryProgress* current = nullptr;  // the progress share of the entry this lane works on

 protected:
  int OnFileBegin(const std::string& remotePath) override;
  int OnBlockRead(uint32_t bytes, uint32_t milliseconds) override;
  int OnFileDone(const std::string& remotePath, const std::string& localPath) override;

 private:
  TransferReports& m_reports;
};

}  // namespace wyn
