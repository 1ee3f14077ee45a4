#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "console/WireRate.h"
#include "state/WindowPort.h"

namespace wyn {

// A line as it may reach a terminal: what a server sent (a reply, a release text) drives no
// terminal; control characters are shown as \xNN, the line's own breaks kept.
std::string OnTerminal(const std::string& text);
// A text of the window that a terminal's reader cannot use (the Chinese texts).
bool IsWindowOnlyText(const std::string& text);
// A message box on a terminal: caption and text on standard error; a window-only text with a
// cause is left to the cause, which the run's last line names.
void PrintMessageBox(const std::string& text, const std::string& caption, const std::string& detail);

// The console front end's window: status lines and a progress line on standard output (a
// live bar on a terminal), message boxes and warnings on standard error, the agreement asked
// on the terminal.
class ConsolePort : public WindowPort {
 public:
  // agreementUrl: where the user agreement can be read, printed with the question.
  ConsolePort(bool acceptAgreement, bool interactive, std::string agreementUrl);

  void Post(WindowNotification n, uint32_t value) override;
  void ShowMessage(const std::string& text, const std::string& caption, const std::string& detail) override;
  bool WaitForAgreement() override;
  void HideAgreementView() override {}

  // A line of its own on standard error, after the progress line if one is being drawn.
  void Say(const std::string& line);

  bool finished() const { return m_finished; }
  bool agreementDeclined() const { return m_declined; }
  const std::string& agreementUrl() const { return m_agreementUrl; }

 protected:
  void DeclineAgreement() { m_declined = true; }

 private:
  void PrintProgress(bool force);
  void EndLiveLine();
  void PrintNewWarnings();

  std::mutex m_mutex;
  bool m_acceptAgreement;
  bool m_interactive;  // standard output is a terminal: draw a live bar
  std::string m_agreementUrl;
  bool m_liveLine = false;
  bool m_finished = false;
  bool m_declined = false;
  uint32_t m_lastDraw = 0;
  WireRate m_rate;
  std::string m_lastFigures;
  size_t m_warningsShown = 0;
};

}  // namespace wyn
