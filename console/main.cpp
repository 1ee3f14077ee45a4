// wyn-update: the update run of the launcher without a window, for dedicated servers,
// automation and players without a desktop. Run it in the game's installation directory.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/GameLaunch.h"
#include "app/LauncherSettings.h"
#include "console/ConsolePort.h"
#include "console/ExitCodes.h"
#include "console/JsonLine.h"
#include "console/JsonPort.h"
#include "manifest/CFileManifest.h"
#include "manifest/ClientVerification.h"
#include "platform/AppName.h"
#include "platform/AtomicFile.h"
#include "platform/InstallationLock.h"
#include "platform/OwnDirectory.h"
#include "platform/ProcessExit.h"
#include "platform/StateFile.h"
#include "platform/TickCount.h"
#include "state/LauncherState.h"
#include "state/ProgressText.h"
#include "state/RunReport.h"
#include "tools/cli/UsageError.h"
#include "update/CAutoUpdater.h"
#include "update/UpdateDriver.h"

namespace {

using namespace wyn::console;

wyn::ConsolePort* activePort = nullptr;
bool json = false;     // --json: the run told to a program on standard output
std::string lastLine;  // what the run came to, as last said

void PrintMessage(const std::string& text, const std::string& caption, const std::string& detail) {
  wyn::PrintMessageBox(text, caption, detail);
}

void Say(const std::string& line) {
  lastLine = line;
  if (activePort != nullptr) {
    activePort->Say(line);
  } else {
    std::fprintf(stderr, "wyn-update: %s\n", wyn::OnTerminal(line).c_str());
  }
}

// -v: each server contacted, each file fetched.
void TraceLine(const std::string& line) { Say(line); }

// ": cause" on the same line; several causes (one per server) each on a line of their own. A
// cause already said as a warning (a bad Update.cfg entry, warned about as it is read, that
// left no server to ask) is not said again.
std::string Cause() {
  const std::vector<std::string> said = wyn::runReport.warnings.Get();
  const std::string detail = wyn::runReport.failureDetail.Get();
  std::vector<std::string> causes;
  bool repeated = false;
  for (size_t start = 0; !detail.empty() && start <= detail.size();) {
    size_t end = detail.find('\n', start);
    if (end == std::string::npos) end = detail.size();
    const std::string cause = detail.substr(start, end - start);
    const bool warned = std::find(said.begin(), said.end(), cause) != said.end();
    repeated = repeated || warned;
    if (!warned) causes.push_back(cause);
    start = end + 1;
  }
  if (causes.empty()) return repeated ? " (see the warning above)" : "";
  if (causes.size() == 1) return ": " + causes[0];
  std::string lines = ":";
  for (const std::string& cause : causes) lines += "\n  " + cause;
  return lines;
}

// "not updated", or, when files were put in place before the run stopped, how far it got.
std::string HowFar() {
  const int installed = wyn::runReport.filesInstalled;
  if (installed == 0) return "not updated";
  // The files of every pass: those of passes before this one, and this one's list.
  const int meant = wyn::runReport.filesInstalledBeforePass + wyn::launcherState.totalFiles;
  return "partly updated: " + std::to_string(installed) + " of " + std::to_string(meant) + " files; run wyn-update again";
}

// The engine ends the process itself where a stage gives up: the last line says why first.
[[noreturn]] void SayWhyAndExit(int code) {
  switch (code) {
    case kFileFailed:
      Say(HowFar() + Cause());
      // A file that could not be written: the installation's fault (a full or read-only disk).
      if (wyn::runReport.outcome == wyn::RunOutcome::LocalFault) code = kLocalFault;
      break;
    case kManifestOrSpace:
      Say("not updated" + Cause());
      // The manifest could not be written here: the installation's fault, not the server's.
      if (wyn::runReport.outcome == wyn::RunOutcome::LocalFault) code = kLocalFault;
      break;
    case kConfigUnreadable: Say("not updated" + Cause()); break;
    case kDeclined:
      Say("not updated: the user agreement was declined (it is at " +
          (activePort != nullptr ? activePort->agreementUrl() : std::string("the publisher's site")) + ")");
      break;
    case kSuccess: Say("not updated" + Cause()); break;
    default: break;
  }
  if (json) wyn::WriteJsonResult(code, lastLine);
  std::fflush(nullptr);
  std::_Exit(code);
}

// Ctrl-C, SIGTERM and SIGHUP (the terminal closed): the progress line is ended, the reader is
// told that nothing is lost (where a terminal is still there to read it), and the process
// ends as a kill would leave it (each file put in place is recorded; the next run goes on from
// there), its staging gone. The kernel releases the installation's lock.
std::atomic<bool> seeding{false};  // wyn-update --seed shares the release: an interrupt ends that

void WatchForInterrupts() {
  static sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  // Blocked here, before any other thread exists, so that only the watcher receives them.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([] {
    int signal = 0;
    if (sigwait(&signals, &signal) != 0) return;
    if (seeding) {
      // Seeding ends as it was asked to: the update's own outcome was said before.
      Say("stopped sharing the release");
      std::fflush(nullptr);
      std::_Exit(kSuccess);
    }
    Say("interrupted; nothing is lost: the next run goes on where this one stopped");
    if (json) wyn::WriteJsonResult(kInterrupted + signal, lastLine);
    wyn::RemoveStagingFolderAtExit();
    std::fflush(nullptr);
    std::_Exit(kInterrupted + signal);
  }).detach();
}

// Names the files the run left out: the next run asks for them again.
void ReportSkippedFiles() {
  const auto skipped = wyn::launcherState.skippedFiles.Get();
  if (skipped.empty()) return;
  Say(std::to_string(skipped.size()) + (skipped.size() == 1 ? " file was" : " files were") +
      " not installed; the next run fetches " + (skipped.size() == 1 ? "it" : "them") + " again:");
  for (const auto& file : skipped)
    std::fprintf(stderr, "  %s: %s\n", wyn::OnTerminal(file.name).c_str(), wyn::OnTerminal(file.reason).c_str());
}

// Lists each file that does not match its recorded digest; progress on a terminal.
class ConsoleVerifier : public wyn::CFileManifest {
 public:
  explicit ConsoleVerifier(bool progress) : m_progress(progress) {}

  void OnVerifyClient(int total, int done, int mismatch, const wyn::FileInfo& entry) override {
    if (mismatch == 1) {
      struct stat st {};
      const bool missing = ::lstat(entry.name, &st) != 0;
      if (m_progress) std::fputs("\r\033[K", stderr);  // the row on a line of its own
      if (json) {
        wyn::WriteJsonLine(wyn::JsonLine().Text("event", "file").Text("file", entry.name).Text("result", missing ? "missing" : "changed"));
      } else {
        std::printf("%s: %s\n", entry.name, missing ? "missing" : "changed");
        std::fflush(stdout);
      }
    }
    if (json && (done == total || wyn::GetTickCount() - m_lastProgress >= 250)) {
      m_lastProgress = wyn::GetTickCount();
      wyn::WriteJsonLine(wyn::JsonLine().Text("event", "progress").Number("files_done", done).Number("files_total", total));
    }
    if (m_progress) {
      std::fprintf(stderr, "\rchecked %d of %d files", done, total);
      if (done == total) std::fputs("\r\033[K", stderr);
      std::fflush(stderr);
    }
  }

 private:
  bool m_progress;
  uint32_t m_lastProgress = 0;
};

// quick: files unchanged since the launcher put them in place (or last read them) are not
// read, and the last line says so.
int Verify(bool quick) {
  ConsoleVerifier verifier(::isatty(STDERR_FILENO));
  std::string markFailure;
  int filesRead = 0, readForFileSystem = 0;
  const int damaged = wyn::VerifyInstalledClient(verifier, &markFailure, quick, &filesRead, &readForFileSystem);
  if (damaged == wyn::kNoLocalManifest) {
    Say("no VerInfo.rec here: nothing to verify (run it in a game installation that has been updated)");
    if (json) wyn::WriteJsonResult(kVerifyNoRecord, lastLine, "no_record");
    return kVerifyNoRecord;
  }
  // What was found unusable among the launcher's own files (taken as missing) is named.
  for (const std::string& warning : wyn::runReport.warnings.Get()) {
    if (json)
      wyn::WriteJsonLine(wyn::JsonLine().Text("event", "warning").Text("text", warning));
    else
      std::fprintf(stderr, "wyn-update: warning: %s\n", wyn::OnTerminal(warning).c_str());
  }
  const int total = static_cast<int>(verifier.Entries().size());
  // Files on a file system without change times of its own are read: it is said, or a quick
  // check that read them all would look like a slow one for no reason.
  const std::string fileSystem =
      readForFileSystem == 0 ? std::string()
                             : "; " + std::to_string(readForFileSystem) + (readForFileSystem == 1 ? " file" : " files") +
                                   " read because the file system keeps no change times of its own";
  const std::string how = quick ? " (a quick check: " + std::to_string(filesRead) + " of " + std::to_string(total) +
                                      " read, the others unchanged since they were put in place" + fileSystem + ")"
                                : "";
  std::string line;
  int code = kVerifyDamaged;
  const char* outcome = "damaged";
  if (damaged == 0) {
    line = std::to_string(total) + (total == 1 ? " file" : " files") + " intact" + how;
    code = kSuccess;
    outcome = "intact";
  } else if (!markFailure.empty()) {
    line = std::to_string(damaged) + " of " + std::to_string(total) +
           " files damaged, but they could not be marked for the next update" + how;
    Say("cannot mark the damaged files: " + markFailure);
    code = kLocalFault;
    outcome = "local_fault";
  } else {
    line = std::to_string(damaged) + " of " + std::to_string(total) + " files damaged; run wyn-update to repair them" + how;
  }
  if (json) {
    wyn::WriteJsonResult(code, line, outcome);
  } else {
    std::printf("%s\n", line.c_str());
  }
  return code;
}

// What was downloaded, and what patching did to it, from what the launcher knows (the bytes it
// received, the files' listed sizes): "; downloaded 12.0 MB, 3 files by patches (11.8 MB
// for 2.1 GB of files)".
std::string PatchSavings() {
  const int patched = wyn::runReport.filesPatched;
  if (patched == 0) return {};
  return "; downloaded " + wyn::SizeText(wyn::runReport.bytesOnWire) + ", " + std::to_string(patched) +
         (patched == 1 ? " file by a patch (" : " files by patches (") + wyn::SizeText(wyn::runReport.patchBytes) +
         " for " + wyn::SizeText(wyn::runReport.patchedFileBytes) + " of files)";
}

// What came from other players and what from the mirrors, when players shared any of it.
std::string PeerShare() {
  const int64_t peers = wyn::runReport.peerBytes;
  if (peers == 0) return {};
  return "; " + wyn::SizeText(peers) + " from other players, " + wyn::SizeText(wyn::runReport.mirrorBytes) +
         " from the mirrors";
}

// Patches the server offered that could not be used: said, with why the first could not.
std::string UnusedPatches() {
  const int unused = wyn::runReport.patchesUnused;
  if (unused == 0) return {};
  return "; " + std::to_string(unused) + (unused == 1 ? " patch" : " patches") +
         " offered could not be used, the whole " + (unused == 1 ? "file was" : "files were") + " fetched (" +
         wyn::runReport.patchProblem.Get() + ")";
}

// The last line: what the run came to.
int Conclude(wyn::ConsolePort& port, bool launch) {
  const std::string version = wyn::runReport.serverVersion.Get();
  if (!port.finished()) {
    Say("not updated" + (Cause().empty() ? std::string(": the update could not start") : Cause()));
    return kEndedEarly;
  }
  ReportSkippedFiles();
  int code = kSuccess;
  switch (wyn::runReport.outcome.load()) {
    case wyn::RunOutcome::Current: Say("client " + version + " is up to date"); break;
    case wyn::RunOutcome::Skipped: Say("not updated: skip_update is set in Update.cfg"); break;
    case wyn::RunOutcome::NoServer:
      Say("not updated: the server's version file could not be fetched" + Cause());
      code = kNoServer;
      break;
    case wyn::RunOutcome::ConfigFault:
      Say("not updated: no update server can be used" + Cause());
      code = kConfigUnreadable;
      break;
    case wyn::RunOutcome::LocalFault:
      Say("not updated" + Cause());
      code = kLocalFault;
      break;
    case wyn::RunOutcome::Untrusted:
      Say("not updated: the release is not the one the publisher signed" + Cause());
      code = kUntrusted;
      break;
    case wyn::RunOutcome::Updated: {
      const int files = wyn::launcherState.totalFiles;
      const auto skipped = wyn::launcherState.skippedFiles.Get().size();
      if (skipped > 0) {
        Say("updated to " + version + " without " + std::to_string(skipped) + " of its " + std::to_string(files) +
            " files; run wyn-update again to fetch them");
        code = kIncomplete;
      } else {
        Say("updated to " + version + ": " + std::to_string(files) + (files == 1 ? " file, " : " files, ") +
            wyn::SizeText(wyn::launcherState.totalBytes) + PeerShare() + PatchSavings() + UnusedPatches());
      }
      break;
    }
    case wyn::RunOutcome::None: Say("not updated" + Cause()); break;
  }
  if (launch) {
    std::string why;
    if (!wyn::LaunchGame(&why)) {
      PrintMessage("Game activation failed!", "wyn-update", why);
      Say("cannot start the game: " + why);
      return kEndedEarly;
    }
  }
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Updates the game client in the current directory from its update server.", "wyn-update"};
  bool accept = false, verify = false, quick = false, launch = false, verbose = false, seed = false;
  app.add_flag("--accept-agreement", accept, "accept the user agreement without asking");
  app.add_flag("--verify", verify, "check every installed file instead of updating; damaged files are fetched by the next update");
  app.add_flag("--quick", quick,
               "with --verify: read only the files whose size or times changed since they were put in place");
  app.add_flag("--launch", launch, "start the game when the update has finished (not with --verify)");
  app.add_flag("--seed", seed,
               "after the update, share the whole release with other players until interrupted (a LAN's or a cafe's machine)");
  app.add_flag("-v,--verbose", verbose, "say each server contacted and each file fetched");
  app.add_flag("--json", json,
               "tell the run to a program: one JSON object per line on standard output (see wyn-update(1))");
  app.set_version_flag("--version", std::string("wyn-update ") + WYN_VERSION);
  app.footer(kExitCodeHelp);
  wyn::cli::StyleHelp(app);
  if (const int code = wyn::cli::ParseOrExplain(app, argc, argv); code != wyn::cli::kParsed) return code;
  if (verify && launch) return wyn::cli::ExplainUsage(app, "--verify and --launch cannot go together");
  if (quick && !verify) return wyn::cli::ExplainUsage(app, "--quick goes with --verify");
  if (seed && (verify || launch)) return wyn::cli::ExplainUsage(app, "--seed cannot go with --verify or --launch");

  // Each end of a run that is not the engine's own: with --json, the result line last.
  const auto end = [](int code, const char* outcome = nullptr) {
    if (json) wyn::WriteJsonResult(code, lastLine, outcome);
    return code;
  };

  wyn::SetMessagePresenter(PrintMessage);
  // A file of the launcher's own that is not one (a folder, a FIFO, a link) is warned about.
  wyn::SetStateFileNotice([](const std::string& text) { wyn::runReport.warnings.Add(text); });
  if (wyn::ApplicationName().empty() && argc > 0) wyn::SetApplicationName(wyn::NameWithoutExtension(argv[0]));
  // Outside a game installation nothing is created here: no lock, no Update.dat.
  if (!verify && !wyn::FileExists(wyn::kConfigFile)) {
    Say("no Update.cfg here: run wyn-update in the game's installation folder");
    return end(kConfigUnreadable);
  }
  if (verify && !wyn::FileExists(wyn::kLocalManifest) && !wyn::FileExists(wyn::kRecordJournal)) {
    Say("no VerInfo.rec here: nothing to verify (run it in a game installation that has been updated)");
    return end(kVerifyNoRecord, "no_record");
  }
  WatchForInterrupts();
  // One run per installation: a launcher or another wyn-update working here keeps it.
  if (!wyn::AcquireInstallationLock()) {
    if (wyn::InstallationLockBusy()) {
      Say("another launcher or wyn-update is working in this installation; try again when it has finished");
      return end(kBusy);
    }
    // Nobody else can write here either: the run goes on and names what cannot be written.
    Say(std::string("warning: cannot lock the installation (") + std::strerror(errno) + ")");
  }
  if (verify) return Verify(quick);

  // As start-up does: the update point, created when missing.
  wyn::launcherState.LoadSettings();
  if (wyn::launcherState.settingsMissing) wyn::launcherState.SaveSettings(1);

  const std::string agreementUrl = wyn::AgreementPageUrl(wyn::LoadLauncherSettings());
  std::unique_ptr<wyn::ConsolePort> port;
  if (json)
    port = std::make_unique<wyn::JsonPort>(accept, agreementUrl);
  else
    port = std::make_unique<wyn::ConsolePort>(accept, ::isatty(STDOUT_FILENO), agreementUrl);
  activePort = port.get();
  wyn::SetExitHandler(&SayWhyAndExit);
  if (verbose) wyn::SetTraceSink(&TraceLine);
  if (!seed) {
    wyn::UpdateThreadProc(port.get());
    wyn::StopSharing();  // the process ends: other players hear that this one leaves
    return end(Conclude(*port, launch));
  }
  // Seeding: the update's outcome first, then a line now and then until interrupted.
  std::chrono::steady_clock::time_point lastSaid{};
  bool concluded = false;
  int code = kSuccess;
  wyn::UpdateThreadProc(port.get(), [&](int peers, int64_t sent) {
    if (!concluded) {
      concluded = true;
      code = Conclude(*port, false);
      seeding = true;
      Say("sharing the release with other players until interrupted (Ctrl-C)");
    }
    if (std::chrono::steady_clock::now() - lastSaid >= std::chrono::seconds(10)) {
      lastSaid = std::chrono::steady_clock::now();
      const std::string line = std::to_string(peers) + (peers == 1 ? " player" : " players") + " connected, " +
                               wyn::SizeText(sent) + " sent";
      if (json)
        wyn::WriteJsonLine(wyn::JsonLine().Text("event", "seeding").Number("peers", peers).Number("sent_bytes", sent));
      else
        std::fprintf(stderr, "wyn-update: sharing: %s\n", line.c_str());
    }
    return false;
  });
  if (!concluded) code = Conclude(*port, false);
  return end(code);
}
