/*
 * Defines the process-wide run report and an atomic trace sink that Trace forwards lines to only
 * when one is set.
 */
#include "state/RunReport.h"

namespace wyn {

RunReport runReport;

namespace {
std::atomic<TraceSink> traceSink{nullptr};
}

void SetTraceSink(TraceSink sink) { traceSink = sink; }

bool Tracing() { return traceSink.load() != nullptr; }

void Trace(const std::string& line) {
  if (TraceSink sink = traceSink.load()) sink(line);
}

}  // namespace wyn
