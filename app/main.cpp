// wyn: the desktop launcher. Started in the game's installation directory.
#include <QApplication>

#include "app/CLauncherApp.h"
#include "platform/CommandLine.h"
#include "ui/QtClipboard.h"
#include "ui/QtMessages.h"

int main(int argc, char** argv) {
  const std::string commandLine = wyn::JoinProcessCommandLine(argc, argv);
  QApplication application(argc, argv);
  wyn::UseQtMessageBoxes();
  wyn::QtClipboard clipboard;
  wyn::CLauncherApp launcher(&clipboard);
  launcher.InitInstance(commandLine);
  return 0;
}
