#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "state/WindowPort.h"

namespace wyn {

// The console front end's window: status lines and a progress line on standard output (a
// live bar on a terminal), message boxes on standard error, the agreement asked on the
// terminal.
class ConsolePort : public WindowPort {
 public:
  ConsolePort(bool acceptAgreement, bool interactive);

  void Post(WindowNotification n, uint32_t value) override;
  void ShowMessage(const std::string& text, const std::string& caption) override;
  bool WaitForAgreement() override;
  void HideAgreementView() override {}

  bool finished() const { return m_finished; }

 private:
  void PrintProgress(bool force);
  void EndLiveLine();

  std::mutex m_mutex;
  bool m_acceptAgreement;
  bool m_interactive;  // standard output is a terminal: draw a live bar
  bool m_liveLine = false;
  bool m_finished = false;
  uint32_t m_lastDraw = 0;
};

}  // namespace wyn
