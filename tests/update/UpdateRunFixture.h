#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "manifest/FileDigest.h"
#include "state/LauncherState.h"
#include "tests/support/ExitTrap.h"
#include "tests/support/RecordingPort.h"
#include "update/CAutoUpdater.h"
#include "update/UpdateDriver.h"

namespace wyn::test {

// Whole update runs in the test's process against the test servers, with short retry pauses
// and time-outs that a test may shorten or lengthen further in its own SetUp.
class UpdateRunFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    launcherState.Reset();
    launcherState.updatePoint = 1;
    CAutoUpdater::updateTimings.retryPauseMs = 20;
    CFtpDownloader::transferTimings.stallMs = 500;
    CFtpDownloader::transferTimings.connectMs = 1000;
  }
  void TearDown() override {
    CAutoUpdater::updateTimings = {};
    CAutoUpdater::fileBounds = {};
    CFtpDownloader::transferTimings = {};
  }
  // A whole run from fresh counters: the exit code it asked for, or -1 when it returned (then
  // result, when given, receives the thread's result).
  int Run(RecordingPort& port, uint32_t* result = nullptr) {
    launcherState.Reset();
    launcherState.updatePoint = 1;
    return RunExpectingExit([&] {
      const uint32_t r = UpdateThreadProc(&port);
      if (result != nullptr) *result = r;
    });
  }
};

// The MD5 text of a file, empty when it cannot be read.
inline std::string FileMd5(const std::string& path) {
  char text[kDigestTextSize];
  return GetFileDigest(path, text) ? text : "";
}

}  // namespace wyn::test
