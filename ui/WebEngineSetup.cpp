#include "ui/WebEngineSetup.h"

#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QtGlobal>

namespace wyn {

void PrepareWebEngine() {
  if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  if (!flags.contains("--disable-background-networking")) flags += " --disable-background-networking";
  // The engine's diagnostics stay out of the player's terminal unless asked for.
  if (!flags.contains("--log-level")) flags += " --log-level=3";
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
  QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext=false"));  // QT_LOGGING_RULES still wins
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

}  // namespace wyn
