/*
 * Checks how the updater reads its configuration file, by writing kConfigFile into a fresh working
 * directory and calling ReadConfig on an UpdaterProbe whose fields are then compared. Most
 * settings land on the probe, while the addresses land in the global launcherState, which is reset
 * first. The partner check uses the global partnerCode, set per case and put back to 0 at the end.
 */
#include <gtest/gtest.h>

#include "state/StartupValues.h"
#include "state/LauncherState.h"
#include "tests/support/ExitTrap.h"
#include "tests/support/RecordingPort.h"
#include "tests/support/TempDir.h"
#include "tests/update/UpdaterProbe.h"

namespace wyn {
namespace {

using test::UpdaterProbe;
using test::WriteFile;
using Strings = std::vector<std::string>;

// Traced through the cases: only spaces are trimmed, so a tab before the key leaves it unknown; a
// single slash is no comment and makes an unknown key; server_ipn fills the second list; a line of
// over 1100 characters is dropped while the next is still read; a last line without a line end
// counts.
TEST(UpdateConfig, ReadsEveryKey) {
  const struct {
    const char* label;
    std::string file;
    Strings servers1, servers2;
    std::string run;
    int32_t skip;
  } cases[] = {
      {"spaces around key and value", "  server_ip  =  10.0.0.1  \r\n", {"10.0.0.1"}, {}, "", 0},
      {"value keeps further '='", "server_ip=a=b\n", {"a=b"}, {}, "", 0},
      {"keys are case-sensitive", "SERVER_IP=x\nserver_ipn=y\n", {}, {"y"}, "", 0},
      {"comments, also after spaces", "//server_ip=x\n   // server_ip=y\n/server_ip=z\n", {}, {}, "", 0},
      {"a lone '=' and lines without '='", "=\nserver_ip\n\n   \n", {}, {}, "", 0},
      {"servers accumulate, run keeps the last", "server_ip=a\nrun=one\nserver_ip=b\nrun=two x\nserver_ip=c",
       {"a", "b", "c"}, {}, "two x", 0},
      {"skip_update like atoi", "skip_update= 7\n", {}, {}, "", 7},
      {"skip_update not a number", "skip_update=yes\n", {}, {}, "", 0},
      {"a tab before the key", "\tserver_ip=x\n", {}, {}, "", 0},
      {"an over-long line is skipped", "server_ip=" + std::string(1100, 'h') + "\nserver_ip=ok\n", {"ok"}, {}, "", 0},
  };
  for (const auto& c : cases) {
    test::ScopedWorkDir dir;
    WriteFile(kConfigFile, c.file);
    UpdaterProbe updater(nullptr);
    updater.ReadConfig();
    EXPECT_EQ(updater.m_servers1, c.servers1) << c.label;
    EXPECT_EQ(updater.m_servers2, c.servers2) << c.label;
    EXPECT_EQ(updater.m_gameProgram, c.run) << c.label;
    EXPECT_EQ(updater.m_skipUpdate, c.skip) << c.label;
  }
}

TEST(UpdateConfig, AddressesAndFtpLoginAreSettings) {
  test::ScopedWorkDir dir;
  // The address keys go into the global launcherState, so it is reset to keep values from earlier
  // tests out.
  launcherState.Reset();
  WriteFile(kConfigFile, "web_addr=http://w.example/\nnews_addr=n\nregs_addr=r\nchrg_addr=c\n");
  // Without ftp_user and ftp_password lines, the login stays at the built-in defaults.
  UpdaterProbe defaults(nullptr);
  defaults.ReadConfig();
  EXPECT_EQ(defaults.m_defaultUser, "zan");
  EXPECT_EQ(defaults.m_defaultPassword, "qim_tel");
  EXPECT_EQ(launcherState.webAddr.Get(), "http://w.example/");
  EXPECT_EQ(launcherState.chrgAddr.Get(), "c");

  // A fresh probe reads a file with both keys, and they replace the defaults.
  WriteFile(kConfigFile, "ftp_user=publisher\nftp_password=s3cret\n");
  UpdaterProbe configured(nullptr);
  configured.ReadConfig();
  EXPECT_EQ(configured.m_defaultUser, "publisher");
  EXPECT_EQ(configured.m_defaultPassword, "s3cret");
}

// A missing file is not taken as empty: ReadConfig throws rather than returning.
TEST(UpdateConfig, MissingFileIsALogicError) {
  test::ScopedWorkDir dir;
  UpdaterProbe updater(nullptr);
  try {
    updater.ReadConfig();
    FAIL() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Unable to read configuration file!");
  }
}

// The cooperate value is compared with partnerCode. On a match, reading goes on (the case given as
// -1, checked by the server_ip line after it). Otherwise one message box with the caption "Close
// client" appears and the run exits with 0 before later lines are read. Two known values get their
// own text, any other value a general one.
TEST(UpdateConfig, CooperateMustMatchThePartnerCode) {
  const struct {
    int32_t partner;
    const char* value;
    int exitCode;
    std::string message;
  } cases[] = {
      {1001, "1001", -1, ""},
      {0, "1001", 0, "请使用Qorvane游戏大厅来启动游戏！"},
      {0, "1002", 0, "请使用Tesmilo游戏大厅来启动游戏！"},
      {1002, "7", 0, "请使用游戏大厅来启动游戏！"},
  };
  for (const auto& c : cases) {
    test::ScopedWorkDir dir;
    partnerCode = c.partner;
    WriteFile(kConfigFile, std::string("cooperate=") + c.value + "\nserver_ip=after\n");
    test::RecordingPort port;
    UpdaterProbe updater(&port);
    EXPECT_EQ(test::RunExpectingExit([&] { updater.ReadConfig(); }), c.exitCode) << c.value;
    if (c.exitCode == -1) {
      EXPECT_TRUE(port.Messages().empty());
      EXPECT_EQ(updater.m_servers1, Strings{"after"});
    } else {
      ASSERT_EQ(port.Messages().size(), 1u);
      EXPECT_EQ(port.Messages()[0].text, c.message);
      EXPECT_EQ(port.Messages()[0].caption, "Close client");
      EXPECT_TRUE(updater.m_servers1.empty()) << "the rest of the file is not read";
    }
  }
  // partnerCode is global, so it is put back for later tests.
  partnerCode = 0;
}

}  // namespace
}  // namespace wyn
