#include "console/ConsolePort.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "platform/CText.h"
#include "platform/TickCount.h"
#include "state/LauncherState.h"
#include "state/RunReport.h"
#include "state/ProgressText.h"

namespace wyn {

namespace {

constexpr uint32_t kRedrawMs = 100;   // live bar
constexpr uint32_t kReportMs = 2000;  // progress lines into a log or pipe

// Status lines that speak of the window's own controls say nothing on a terminal; nor does
// the window's account of a fault of the installation as a failed connection (the last line
// names the fault).
bool IsInstallationFault() {
  const RunOutcome outcome = runReport.outcome;
  return outcome == RunOutcome::LocalFault || outcome == RunOutcome::ConfigFault || outcome == RunOutcome::Untrusted;
}
bool IsWindowOnlyStatus(const std::string& text) {
  return text == "Please press the \"Update\" button to start the autopatch" ||
         (text == "Connecting to update server failed!" && IsInstallationFault());
}

// What the update will fetch, as the question about the agreement says it.
std::string PendingText() {
  return PendingUpdateText(runReport.pendingFiles, runReport.pendingBytes, runReport.pendingDownloadBytes);
}

}  // namespace

std::string OnTerminal(const std::string& text) { return WithControlsEscaped(text, "\n"); }

bool IsWindowOnlyText(const std::string& text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return true;
  }
  return false;
}

void PrintMessageBox(const std::string& text, const std::string& caption, const std::string& detail) {
  // The window's texts for its Chinese players say nothing on a terminal; the cause, which
  // the last line names in English, says it there.
  if (!detail.empty() && IsWindowOnlyText(text)) return;
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), OnTerminal(text).c_str());
  std::fflush(stderr);
}

ConsolePort::ConsolePort(bool acceptAgreement, bool interactive, std::string agreementUrl)
    : m_acceptAgreement(acceptAgreement), m_interactive(interactive), m_agreementUrl(std::move(agreementUrl)) {}

void ConsolePort::EndLiveLine() {
  if (m_liveLine) std::fputc('\n', stdout);
  m_liveLine = false;
}

void ConsolePort::PrintProgress(bool force) {
  const uint32_t now = GetTickCount();
  if (!force && now - m_lastDraw < (m_interactive ? kRedrawMs : kReportMs)) return;
  m_lastDraw = now;
  const int64_t total = launcherState.totalBytes;
  const int64_t done = launcherState.bytesDone;
  const int percent = total > 0 ? static_cast<int>(100.0 * static_cast<double>(done) / static_cast<double>(total)) : 0;
  // The speed is what arrives over the network; the sizes are the files' own. A run over
  // before its speed was measured says the run's average, or no speed at all.
  const uint32_t rate = m_rate.Sample();
  const bool whole = total > 0 && done >= total;
  const std::string speed = rate != 0 ? ", " + SpeedText(rate) : whole ? std::string() : ", calculating speed...";
  const std::string figures = SizeText(done) + " of " + SizeText(total) + ", files " +
                              FileCountText(launcherState.filesDone, launcherState.totalFiles) + speed;
  if (force && !m_interactive && figures == m_lastFigures) return;  // said already
  m_lastFigures = figures;
  if (m_interactive) {
    const int width = 30;
    const int filled = percent > 100 ? width : percent * width / 100;
    std::printf("\r[%s%s] %3d%%  %s  %s\033[K", std::string(filled, '#').c_str(),
                std::string(width - filled, '.').c_str(), percent, figures.c_str(),
                FileNameOfPath(launcherState.currentFile.Get()).c_str());
    m_liveLine = true;
  } else {
    std::printf("progress: %d%%, %s\n", percent, figures.c_str());
  }
  std::fflush(stdout);
}

void ConsolePort::PrintNewWarnings() {
  const auto warnings = runReport.warnings.Get();
  for (; m_warningsShown < warnings.size(); ++m_warningsShown) {
    EndLiveLine();
    std::fprintf(stderr, "wyn-update: warning: %s\n", OnTerminal(warnings[m_warningsShown]).c_str());
  }
  std::fflush(stderr);
}

void ConsolePort::Say(const std::string& line) {
  std::lock_guard<std::mutex> lock(m_mutex);
  EndLiveLine();
  std::fprintf(stderr, "wyn-update: %s\n", OnTerminal(line).c_str());
  std::fflush(stderr);
}

void ConsolePort::Post(WindowNotification n, uint32_t) {
  std::lock_guard<std::mutex> lock(m_mutex);
  PrintNewWarnings();
  switch (n) {
    case WindowNotification::StatusChanged: {
      const std::string status = launcherState.statusText.Get();
      if (IsWindowOnlyStatus(status)) break;
      EndLiveLine();
      std::printf("%s\n", OnTerminal(status).c_str());
      std::fflush(stdout);
      break;
    }
    case WindowNotification::ProgressChanged:
      PrintProgress(false);
      break;
    case WindowNotification::FileCountChanged:
      PrintProgress(launcherState.filesDone == launcherState.totalFiles);
      break;
    case WindowNotification::SpeedTimerEnd:
      PrintProgress(true);  // the last figures, 100% after a whole run
      EndLiveLine();
      break;
    case WindowNotification::UpdateFinished:
      EndLiveLine();
      m_finished = true;
      break;
    default:
      break;
  }
}

void ConsolePort::ShowMessage(const std::string& text, const std::string& caption, const std::string& detail) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (IsInstallationFault() && caption == "Auto Update") return;
  EndLiveLine();
  PrintMessageBox(text, caption, detail);
}

bool ConsolePort::WaitForAgreement() {
  if (m_acceptAgreement) return true;
  if (!::isatty(STDIN_FILENO)) {
    std::fprintf(stderr,
                 "wyn-update: the update (%s) needs the user agreement, which you can read at %s;\n"
                 "run with --accept-agreement to accept it.\n",
                 PendingText().c_str(), m_agreementUrl.c_str());
    m_declined = true;
    return false;
  }
  std::printf("An update is ready to download: %s. The user agreement is at %s\nDo you accept it? [y/N] ",
              PendingText().c_str(), m_agreementUrl.c_str());
  std::fflush(stdout);
  std::string answer;
  std::getline(std::cin, answer);
  const bool agreed = answer == "y" || answer == "Y" || answer == "yes";
  m_declined = !agreed;
  return agreed;
}

}  // namespace wyn
