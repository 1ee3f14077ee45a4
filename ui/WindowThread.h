#pragma once

#include <functional>

class QObject;

namespace wyn {

// Runs f on the thread of object (a window) and returns when f is done: at once when called
// on that thread, else as a blocking queued call, one act after the other.
void CallOnThreadOf(QObject* object, const std::function<void()>& f);

}  // namespace wyn
