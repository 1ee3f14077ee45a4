/*
 * Forwards an extra connection's download hooks, turned on at construction, to the run's shared
 * TransferReports; each hook returns 0, so its transfer goes on.
 */
#include "transfer/TransferLane.h"

namespace wyn {

TransferLane::TransferLane(TransferReports& reports, const std::string& server, const std::string& user,
                           const std::string& password)
    : CFtpDownloader("zandownload", 1), m_reports(reports) {
  m_server = server;
  m_user = user;
  m_password = password;
  SetHooksEnabled(1);
}

int TransferLane::OnFileBegin(const std::string& remotePath) {
  m_reports.ReportFileBegin(remotePath);
  return 0;
}

int TransferLane::OnBlockRead(uint32_t bytes, uint32_t milliseconds) {
  // Received adds a resumed transfer's kept bytes to this attempt's; current must be set before
  // blocks arrive, since both hooks dereference it.
  m_reports.ReportBlock(*current, bytes, milliseconds, m_resumeOffset + m_fileBytes, m_fileSize);
  return 0;
}

int TransferLane::OnFileDone(const std::string&, const std::string&) {
  m_reports.ReportFileDone(*current);
  return 0;
}

}  // namespace wyn
