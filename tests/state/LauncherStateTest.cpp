/*
 * Tests the global launcherState: transfer rates, the settings record, and status text with its
 * window notification. The fixture resets the global before each test, and s refers to it.
 */
#include <gtest/gtest.h>

#include "state/LauncherState.h"
#include "state/StatusText.h"
#include "tests/support/RecordingPort.h"
#include "tests/support/TempDir.h"

namespace wyn {
namespace {

class LauncherStateTest : public ::testing::Test {
 protected:
  void SetUp() override { launcherState.Reset(); }
  LauncherState& s = launcherState;
};

// The average is all bytes over all ms: 4000/10 = 400, and 1500/10 = 150. A slower block moves
// halfway down: (800 + 400) / 2 = 600. A faster one replaces the rate at once. With no time, the
// previous rate stays, or the average is used when there is none. In the last row, 0xFFFFFF00 +
// 0x200 wraps to 0x100, and 0x100 / 2 ms = 0x80.
TEST_F(LauncherStateTest, TransferRates) {
  const struct {
    uint32_t received, elapsed, previous;   // before the sample
    uint32_t bytes, ms;                     // the sample
    uint32_t average, current, newPrevious;
  } cases[] = {
      {0, 0, 800, 4000, 10, 400, 600, 600},     // slower block halves the distance
      {0, 0, 400, 8000, 10, 800, 800, 800},     // faster block taken at once
      {1000, 10, 300, 500, 0, 150, 300, 300},   // no time: keep the previous rate
      {1000, 10, 0, 500, 0, 150, 150, 150},     // no time, no previous: the average
      {0, 0, 0, 0, 0, 0, 0, 0},                 // nothing elapsed: average 0
      {0xFFFFFF00u, 1, 0, 0x200, 1, 0x80, 0x200, 0x200},  // unsigned wrap of the byte count
  };
  for (const auto& c : cases) {
    s.Reset();
    s.bytesReceived = c.received;
    s.elapsedMs = c.elapsed;
    s.previousRate = c.previous;
    s.AddTransferSample(c.bytes, c.ms);
    EXPECT_EQ(s.averageRate, c.average) << c.bytes << "/" << c.ms;
    EXPECT_EQ(s.currentRate, c.current) << c.bytes << "/" << c.ms;
    EXPECT_EQ(s.previousRate, c.newPrevious) << c.bytes << "/" << c.ms;
    EXPECT_EQ(s.bytesReceived, c.received + c.bytes);
    EXPECT_EQ(s.bytesDone, 0) << "progress is counted in the manifest's units, not here";
  }
}

// LoadSettings sets settingsMissing only when the file is absent. Start-up then calls
// SaveSettings(1), which writes the single byte 1 and clears the flag. Of these cases, only a
// first byte of 2 gives update point 2. The others give 1 and leave an existing file unchanged.
TEST_F(LauncherStateTest, SettingsRecord) {
  const struct {
    const char* name;
    bool exists;
    std::string content;
    uint8_t point;
    std::string after;
  } cases[] = {
      {"byte 2 and more", true, std::string("\x02\x07\x01", 3), 2, std::string("\x02\x07\x01", 3)},
      {"byte 3", true, "\x03", 1, "\x03"},
      {"byte 0", true, std::string("\0", 1), 1, std::string("\0", 1)},
      {"empty", true, "", 1, ""},
      {"missing", false, "", 1, "\x01"},
  };
  for (const auto& c : cases) {
    test::ScopedWorkDir dir;
    s.Reset();
    if (c.exists) test::WriteFile(kSettingsFile, c.content);
    // What start-up does.
    s.LoadSettings();
    EXPECT_EQ(s.settingsMissing, c.exists ? 0 : 1) << c.name;
    if (s.settingsMissing) s.SaveSettings(1);
    EXPECT_EQ(s.updatePoint, c.point) << c.name;
    EXPECT_EQ(s.settingsMissing, 0) << c.name;
    EXPECT_EQ(test::ReadFile(kSettingsFile), c.after) << c.name;
  }
}

// SetStatusText assigns the text and, given a port, sends one notification. With nullptr it still
// assigns but sends nothing, so the port keeps its one notification.
TEST_F(LauncherStateTest, StatusTextIsSetBeforeItsNotification) {
  test::RecordingPort port;
  SetStatusText(&port, "Searching best Update Server");
  EXPECT_EQ(port.Statuses(), std::vector<std::string>{"Searching best Update Server"});
  SetStatusText(nullptr, "no window");  // raises nothing, still assigns
  EXPECT_EQ(s.statusText.Get(), "no window");
  EXPECT_EQ(port.Notifications().size(), 1u);
  EXPECT_EQ(MessageNumber(WindowNotification::VerifyDone), 1035u);
}

}  // namespace
}  // namespace wyn
