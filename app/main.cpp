// wyn: the desktop launcher. Started in the game's installation directory.
#include <QApplication>

#include "app/CLauncherApp.h"
#include "platform/AppName.h"
#include "platform/CommandLine.h"
#include "platform/InstallationLock.h"
#include "platform/ProcessExit.h"
#include "ui/CExplorer1.h"
#include "ui/CLauncherDlg.h"
#include "ui/QtClipboard.h"
#include "ui/QtMessages.h"
#include "ui/WebEngineSetup.h"

int main(int argc, char** argv) {
  // A working copy holds the installation from the moment its launcher started it.
  wyn::AdoptInheritedInstallationLock();
  if (wyn::ApplicationName().empty() && argc > 0) wyn::SetApplicationName(wyn::NameWithoutExtension(argv[0]));
  const std::string commandLine = wyn::JoinProcessCommandLine(argc, argv);
  wyn::PrepareWebEngine();
  QApplication application(argc, argv);
  wyn::UseQtMessageBoxes();
  wyn::QtClipboard clipboard;
  wyn::CLauncherApp launcher(&clipboard);
  launcher.prepareMainWindow = [] { wyn::CExplorer1::WarmUp(); };
  launcher.runMainWindow = [&launcher] {
    wyn::CLauncherDlg window(launcher.settings());
    window.exec();
  };
  launcher.InitInstance(commandLine);
  // Start-up has returned: the process ends, whatever thread may still be running.
  wyn::ExitProcess(0);
}
