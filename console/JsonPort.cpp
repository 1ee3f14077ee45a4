/*
 * Turns the updater's notifications into JSON event lines on standard output. Post, ShowMessage
 * and WaitForAgreement each take m_mutex and then write their own event; Post first writes any
 * warnings and file results gathered in runReport since the last call. EnterPhase writes a "phase"
 * event only when the phase changes. WriteProgress writes at most one "progress" event per
 * kProgressMs unless forced. WriteJsonResult is outside the class and writes the closing "result"
 * line, turning the exit code into a word through OutcomeWord.
 */
#include "console/JsonPort.h"

#include "console/ExitCodes.h"
#include "console/JsonLine.h"
#include "platform/TickCount.h"
#include "state/LauncherState.h"
#include "state/RunReport.h"

namespace wyn {

namespace {

// Ticks are compared by unsigned subtraction, so the throttle still works when GetTickCount wraps
// around.
constexpr uint32_t kProgressMs = 250;  // progress objects at most this often
constexpr const char* kServerFolder = "run_dest/";

// What an exit code means, in one word a program can test (wyn-update(1) lists them).
const char* OutcomeWord(int exitCode) {
  using namespace console;
  switch (exitCode) {
    case kSuccess:
      // A successful exit splits by the run's outcome: only Current and Skipped get their own
      // words, and every other outcome reads "updated".
      switch (runReport.outcome.load()) {
        case RunOutcome::Current: return "current";
        case RunOutcome::Skipped: return "skipped";
        default: return "updated";
      }
    case kEndedEarly: return "ended_early";
    case kFileFailed: return "file_failed";
    case kManifestOrSpace: return "manifest_or_space";
    case kBusy: return "busy";
    case kConfigUnreadable: return "config";
    case kDeclined: return "declined";
    case kNoServer: return "no_server";
    case kIncomplete: return "incomplete";
    case kLocalFault: return "local_fault";
    case kUntrusted: return "untrusted";
    case kUsage: return "usage";
    // main exits with kInterrupted plus the signal number, so every code above kInterrupted reads
    // as "interrupted".
    default: return exitCode > kInterrupted ? "interrupted" : "failed";
  }
}

}  // namespace

JsonPort::JsonPort(bool acceptAgreement, std::string agreementUrl)
    : ConsolePort(acceptAgreement, false, std::move(agreementUrl)), m_accept(acceptAgreement) {
  runReport.fileResults.Listen(true);
  // EnterPhase expects m_mutex to be held, so the constructor takes it too before the first
  // "check" phase line.
  std::lock_guard<std::mutex> lock(m_mutex);
  EnterPhase("check");
}

void JsonPort::EnterPhase(const char* phase) {
  // The std::string is compared with the C string by content, so a repeated notification for the
  // same phase writes nothing.
  if (m_phase == phase) return;
  m_phase = phase;
  WriteJsonLine(JsonLine().Text("event", "phase").Text("phase", phase));
}

void JsonPort::WriteProgress(bool force) {
  const uint32_t now = GetTickCount();
  if (!force && now - m_lastProgress < kProgressMs) return;
  m_lastProgress = now;
  // The file as the manifest names it (the transfer names it by its path on the server).
  std::string file = launcherState.currentFile.Get();
  // rfind at position 0 is a prefix test; for example, "run_dest/data/a.pak" becomes "data/a.pak".
  if (file.rfind(kServerFolder, 0) == 0) file.erase(0, std::char_traits<char>::length(kServerFolder));
  WriteJsonLine(JsonLine()
                    .Text("event", "progress")
                    .Text("file", file)
                    .Number("bytes_done", launcherState.bytesDone)
                    .Number("bytes_total", launcherState.totalBytes)
                    .Number("files_done", launcherState.filesDone)
                    .Number("files_total", launcherState.totalFiles)
                    .Number("peer_bytes", runReport.peerBytes)
                    .Number("mirror_bytes", runReport.mirrorBytes)
                    .Number("wire_rate", static_cast<int64_t>(m_rate.Sample()) * 1000));
}

void JsonPort::WriteNewWarnings() {
  const auto warnings = runReport.warnings.Get();
  // m_warningsWritten persists between calls, so each pass writes only the warnings added after
  // those already written.
  for (; m_warningsWritten < warnings.size(); ++m_warningsWritten)
    WriteJsonLine(JsonLine().Text("event", "warning").Text("text", warnings[m_warningsWritten]));
}

void JsonPort::WriteFileResults() {
  for (const FileResults::Result& r : runReport.fileResults.Take()) {
    JsonLine line;
    line.Text("event", "file").Text("file", r.name).Text("result", r.result).Number("bytes", r.bytes);
    // "reason" is added only when it has text, so successful files carry no empty member.
    if (!r.reason.empty()) line.Text("reason", r.reason);
    WriteJsonLine(line);
  }
}

void JsonPort::Post(WindowNotification n, uint32_t value) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    WriteNewWarnings();
    WriteFileResults();
    switch (n) {
      case WindowNotification::StatusChanged:
        WriteJsonLine(JsonLine().Text("event", "status").Text("text", launcherState.statusText.Get()));
        break;
      case WindowNotification::ProgressChanged:
        EnterPhase("download");
        // Plain progress changes are throttled, while a change in the file count forces a line so
        // each file step is reported.
        WriteProgress(false);
        break;
      case WindowNotification::FileCountChanged:
        EnterPhase("download");
        WriteProgress(true);
        break;
      case WindowNotification::UpdateFinished:
        EnterPhase("done");
        break;
      default:
        break;
    }
  }
  // The console's own bookkeeping (the run's end); it writes nothing to standard output here.
  if (n == WindowNotification::UpdateFinished) ConsolePort::Post(n, value);
}

void JsonPort::ShowMessage(const std::string& text, const std::string& caption, const std::string& detail) {
  {
    // The lock is released before the base class handles the message for standard error.
    std::lock_guard<std::mutex> lock(m_mutex);
    WriteJsonLine(JsonLine().Text("event", "message").Text("caption", caption).Text("text", text).Text("cause", detail));
  }
  ConsolePort::ShowMessage(text, caption, detail);
}

bool JsonPort::WaitForAgreement() {
  std::lock_guard<std::mutex> lock(m_mutex);
  EnterPhase("agreement");
  // A program cannot answer a question on a terminal: --accept-agreement, or no update.
  WriteJsonLine(JsonLine()
                    .Text("event", "agreement")
                    .Text("url", agreementUrl())
                    .Number("files", runReport.pendingFiles)
                    .Number("bytes", runReport.pendingBytes)
                    .Number("download_bytes", runReport.pendingDownloadBytes)
                    .Flag("accepted", m_accept));
  // A refusal is passed to DeclineAgreement, and the same flag is returned, so the update goes on
  // only with --accept-agreement.
  if (!m_accept) DeclineAgreement();
  return m_accept;
}

void WriteJsonResult(int exitCode, const std::string& line, const char* outcome) {
  JsonLine result;
  result.Text("event", "result")
      .Number("exit_code", exitCode)
      .Text("outcome", outcome != nullptr ? outcome : OutcomeWord(exitCode))
      .Text("line", line);
  const std::string cause = runReport.failureDetail.Get();
  // A cause appears only on a nonzero exit, so a successful run never carries stale failure
  // detail.
  if (exitCode != 0 && !cause.empty()) result.Text("cause", cause);
  WriteJsonLine(result);
}

}  // namespace wyn
