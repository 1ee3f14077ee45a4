/*
 * Prepares and guards Qt's start on a desktop. PrepareRuntimeFolder and DesktopNamed read the
 * environment before Qt starts. WatchPlatformStart installs OnStartMessage as Qt's message
 * handler, and StopWatchingPlatformStart puts the earlier one back; the file-scope state below is
 * shared by these two and the handler, so the watch must begin before it is stopped.
 */
#include "ui/DesktopSession.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace wyn {

namespace {

std::mutex watchMutex;
std::string watchedProgram;
QtMessageHandler previousHandler = nullptr;
// Messages caught between the watch and its end, in arrival order.
std::vector<std::pair<QtMsgType, QString>> held;

std::string DisplayName() {
  const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
  if (!wayland.isEmpty()) return "WAYLAND_DISPLAY=" + wayland.toStdString();
  return "DISPLAY=" + qgetenv("DISPLAY").toStdString();
}

void OnStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  // A fatal message is not held: _Exit ends the process at once, skipping atexit handlers and
  // destructors.
  if (type == QtFatalMsg) {
    std::fprintf(stderr, "%s: cannot open the desktop's display (%s); wyn-update updates the game without one\n",
                 watchedProgram.c_str(), DisplayName().c_str());
    std::fflush(stderr);
    std::_Exit(kNoDesktopExit);
  }
  std::lock_guard<std::mutex> lock(watchMutex);
  (void)context;
  // The context is dropped; the replay uses an empty one.
  held.emplace_back(type, text);
}

}  // namespace

void PrepareRuntimeFolder() {
  if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) return;
  const uid_t uid = ::geteuid();
  const passwd* user = ::getpwuid(uid);
  const char* temp = std::getenv("TMPDIR");
  // For example, TMPDIR unset and a uid of 1000 with no passwd entry gives "/tmp/runtime-1000".
  const std::string folder = std::string(temp != nullptr && *temp != '\0' ? temp : "/tmp") + "/runtime-" +
                             (user != nullptr ? user->pw_name : std::to_string(uid));
  ::mkdir(folder.c_str(), 0700);
  struct stat found {};
  // The mkdir result is not needed: lstat, which does not follow a symlink, decides, and the
  // variable is set only for a directory owned by the effective uid with mode exactly 0700.
  if (::lstat(folder.c_str(), &found) == 0 && S_ISDIR(found.st_mode) && found.st_uid == uid && (found.st_mode & 0777) == 0700)
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}

bool DesktopNamed(std::string& why) {
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
      !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    return true;
  why = "no desktop found (neither DISPLAY nor WAYLAND_DISPLAY is set); wyn-update updates the game without one";
  return false;
}

void WatchPlatformStart(const std::string& program) {
  std::lock_guard<std::mutex> lock(watchMutex);
  watchedProgram = program;
  held.clear();
  previousHandler = qInstallMessageHandler(&OnStartMessage);
}

void StopWatchingPlatformStart() {
  std::vector<std::pair<QtMsgType, QString>> messages;
  {
    std::lock_guard<std::mutex> lock(watchMutex);
    qInstallMessageHandler(previousHandler);
    // Swapped under the lock, and printed after it through the restored handler.
    messages.swap(held);
  }
  // What Qt said on a start that worked is not lost.
  for (const auto& [type, text] : messages) qt_message_output(type, QMessageLogContext(), text);
}

}  // namespace wyn
