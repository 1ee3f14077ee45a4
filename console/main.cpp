// wyn-update: the update run of the launcher without a window, for dedicated servers,
// automation and players without a desktop. Run it in the game's installation directory.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/GameLaunch.h"
#include "console/ConsolePort.h"
#include "manifest/ClientVerification.h"
#include "platform/AppName.h"
#include "platform/InstallationLock.h"
#include "platform/ProcessExit.h"
#include "state/LauncherState.h"
#include "update/UpdateDriver.h"

namespace {

void PrintMessage(const std::string& text, const std::string& caption) {
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

constexpr int kExitBusy = 4;

// Names the files the run left out: the next run asks for them again.
void ReportSkippedFiles() {
  const auto skipped = wyn::launcherState.skippedFiles.Get();
  if (skipped.empty()) return;
  std::fprintf(stderr, "wyn-update: %zu file%s not installed; the next run fetches %s again:\n", skipped.size(),
               skipped.size() == 1 ? "" : "s", skipped.size() == 1 ? "it" : "them");
  for (const auto& file : skipped) std::fprintf(stderr, "  %s: %s\n", file.name.c_str(), file.reason.c_str());
}

int Usage(FILE* out) {
  std::fprintf(out,
               "usage: wyn-update [--accept-agreement] [--verify] [--launch]\n"
               "  Updates the game client in the current directory from its update server.\n"
               "  --accept-agreement  accept the user agreement without asking\n"
               "  --verify            check every installed file instead of updating; damaged\n"
               "                      files are fetched again by the next update\n"
               "  --launch            start the game when the update has finished\n");
  return 2;
}

// Lists each file that does not match its recorded digest.
class ConsoleVerifier : public wyn::CFileManifest {
 public:
  void OnVerifyClient(int total, int done, int mismatch, const wyn::FileInfo& entry) override {
    if (mismatch == 1) std::printf("%s: Version does not match\n", entry.name);
    if (::isatty(STDERR_FILENO)) std::fprintf(stderr, "\rchecked %d / %d", done, total);
  }
};

int Verify() {
  ConsoleVerifier verifier;
  const int mismatches = wyn::VerifyInstalledClient(verifier);
  if (::isatty(STDERR_FILENO)) std::fputc('\n', stderr);
  if (mismatches == wyn::kNoLocalManifest) {
    PrintMessage("Failed to load document. Please restart client!", "wyn-update");
    return 255;
  }
  if (mismatches == 0) {
    std::printf("All files are updated!\n");
    return 0;
  }
  std::printf("Version verification completed. Please restart autopatch!\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  bool accept = false, verify = false, launch = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--accept-agreement") == 0) accept = true;
    else if (std::strcmp(argv[i], "--verify") == 0) verify = true;
    else if (std::strcmp(argv[i], "--launch") == 0) launch = true;
    else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return Usage(stdout), 0;
    else return Usage(stderr);
  }
  wyn::SetMessagePresenter(PrintMessage);
  if (wyn::ApplicationName().empty() && argc > 0) wyn::SetApplicationName(wyn::NameWithoutExtension(argv[0]));
  // One run per installation: a launcher or another wyn-update working here keeps it.
  if (!wyn::AcquireInstallationLock()) {
    std::fprintf(stderr, "wyn-update: another launcher or wyn-update is working in this installation; "
                         "try again when it has finished\n");
    return kExitBusy;
  }
  if (verify) return Verify();

  // As start-up does: the update point, created when missing.
  wyn::launcherState.LoadSettings();
  if (wyn::launcherState.settingsMissing) wyn::launcherState.SaveSettings(1);

  wyn::ConsolePort port(accept, ::isatty(STDOUT_FILENO));
  wyn::UpdateThreadProc(&port);
  if (!port.finished()) return 1;
  ReportSkippedFiles();
  if (launch && !wyn::LaunchGame()) {
    PrintMessage("Game activation failed!", "wyn-update");
    return 1;
  }
  return 0;
}
