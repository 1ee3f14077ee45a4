#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "state/SharedText.h"

namespace wyn {

// What an update run came to, for a front end that tells its user more than the status
// lines: the outcome, the server's version, and, when something failed, its cause in words
// (the server, the server's reply or the system's error text, the file).
enum class RunOutcome : int32_t {
  None = 0,      // not known yet (the run ended early, or is under way)
  Current = 1,   // the client was up to date
  Updated = 2,   // files were fetched and put in place
  Skipped = 3,   // updating is switched off (skip_update)
  NoServer = 4,  // no update server could be reached
};

// Texts of one run, each added whole from any thread.
class TextList {
 public:
  void Add(std::string text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_texts.push_back(std::move(text));
  }
  std::vector<std::string> Get() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_texts;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_texts.clear();
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_texts;
};

struct RunReport {
  std::atomic<RunOutcome> outcome{RunOutcome::None};
  SharedText serverVersion;  // the first line of the server's ver
  SharedText failureDetail;  // the cause of the last failure, in words
  TextList warnings;         // things the user should fix, such as unknown Update.cfg keys

  void Reset() {
    outcome = RunOutcome::None;
    serverVersion.Set({});
    failureDetail.Set({});
    warnings.Clear();
  }
};

extern RunReport runReport;

// What a run does, step by step, for a front end that shows it (wyn-update -v): each server
// contacted, each file fetched. Nothing is traced without a sink.
using TraceSink = void (*)(const std::string& line);
void SetTraceSink(TraceSink sink);
void Trace(const std::string& line);
bool Tracing();

}  // namespace wyn
