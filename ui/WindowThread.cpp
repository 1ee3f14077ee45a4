/*
 * Runs f on object's thread and blocks until done, directly when already on that thread.
 */
#include "ui/WindowThread.h"

#include <QObject>
#include <QThread>

namespace wyn {

void CallOnThreadOf(QObject* object, const std::function<void()>& f) {
  if (QThread::currentThread() == object->thread()) {
    f();
  } else {
    QMetaObject::invokeMethod(object, f, Qt::BlockingQueuedConnection);
  }
}

}  // namespace wyn
