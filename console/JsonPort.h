#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "console/ConsolePort.h"
#include "console/WireRate.h"

namespace wyn {

// --json: the run told to a program, one JSON object per line on standard output (the schema
// is in wyn-update(1): "phase", "status", "agreement", "progress", "file", "warning",
// "message", then "result" last). What a person would read still goes to standard error.
class JsonPort : public ConsolePort {
 public:
  JsonPort(bool acceptAgreement, std::string agreementUrl);

  void Post(WindowNotification n, uint32_t value) override;
  void ShowMessage(const std::string& text, const std::string& caption, const std::string& detail) override;
  bool WaitForAgreement() override;

 private:
  void EnterPhase(const char* phase);
  void WriteProgress(bool force);
  void WriteNewWarnings();
  void WriteFileResults();

  std::mutex m_mutex;
  bool m_accept;
  std::string m_phase;
  uint32_t m_lastProgress = 0;
  WireRate m_rate;
  size_t m_warningsWritten = 0;
};

// The last line of a run, for a program: the exit code, what it means in one word, the line a
// person reads, and the cause of a failure.
// outcome, when given, says what the exit code means instead (--verify's own codes).
void WriteJsonResult(int exitCode, const std::string& line, const char* outcome = nullptr);

}  // namespace wyn
