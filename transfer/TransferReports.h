#pragma once

#include <cstdint>
#include <string>

#include "transfer/EntryProgress.h"

namespace wyn {

// Where the transfers of a run that fetches several files at once report what they do, so
// that the run counts the progress of all of them as one: a transfer names its file when it
// begins, each block it completes (with the progress share of the file it works on), and the
// file's end.
class TransferReports {
 public:
  virtual ~TransferReports() = default;
  virtual void ReportFileBegin(const std::string& remotePath) = 0;
  // received: bytes of the file so far (a resumed transfer's included); announced: its size as
  // the server said it, -1 when it said none.
  virtual void ReportBlock(EntryProgress& progress, uint32_t bytes, uint32_t milliseconds, int64_t received,
                           int64_t announced) = 0;
  virtual void ReportFileDone(EntryProgress& progress) = 0;
};

}  // namespace wyn
