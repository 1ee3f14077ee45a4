// wyn: the desktop launcher. Started in the game's installation directory.
#include <QApplication>
#include <cstdio>

#include "app/CLauncherApp.h"
#include "app/MainWindowSetup.h"
#include "platform/AppName.h"
#include "platform/CommandLine.h"
#include "platform/InstallationLock.h"
#include "platform/ProcessExit.h"
#include "platform/StateFile.h"
#include "state/RunReport.h"
#include "ui/CExplorer1.h"
#include "ui/CLauncherDlg.h"
#include "ui/DesktopSession.h"
#include "ui/QtClipboard.h"
#include "ui/QtMessages.h"
#include "ui/WebEngineSetup.h"

int main(int argc, char** argv) {
  // A working copy holds the installation from the moment its launcher started it.
  wyn::AdoptInheritedInstallationLock();
  if (wyn::ApplicationName().empty() && argc > 0) wyn::SetApplicationName(wyn::NameWithoutExtension(argv[0]));
  // Without a desktop there is nothing to show the window on: one line, before Qt is asked.
  std::string why;
  if (!wyn::DesktopNamed(why)) {
    std::fprintf(stderr, "%s: %s\n", wyn::ApplicationName().c_str(), why.c_str());
    return wyn::kNoDesktopExit;
  }
  // A file of the launcher's own that is not one (a folder, a FIFO, a link) is among the run's warnings.
  wyn::SetStateFileNotice([](const std::string& text) { wyn::runReport.warnings.Add(text); });
  const std::string commandLine = wyn::JoinProcessCommandLine(argc, argv);
  wyn::PrepareRuntimeFolder();
  wyn::PrepareWebEngine();
  wyn::WatchPlatformStart(wyn::ApplicationName());
  // The command line is the game's (and the portal's login): Qt reads none of it, only the
  // program's name ("-reverse", "-platform" and the like reach the game as they came).
  static int qtArgc = 1;
  static char* qtArgv[] = {argv[0], nullptr};
  QApplication application(qtArgc, qtArgv);
  wyn::StopWatchingPlatformStart();
  wyn::UseQtMessageBoxes();
  wyn::QtClipboard clipboard;
  wyn::CLauncherApp launcher(&clipboard);
  launcher.prepareMainWindow = [] { wyn::CExplorer1::WarmUp(); };
  launcher.runMainWindow = [&launcher] { wyn::CLauncherDlg::RunModal(wyn::MainWindowSetup(launcher.settings())); };
  launcher.InitInstance(commandLine);
  // Start-up has returned: the process ends, whatever thread may still be running.
  wyn::ExitProcess(0);
}
