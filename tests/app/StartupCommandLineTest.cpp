#include <gtest/gtest.h>

#include "app/LauncherSettings.h"
#include "app/StartupCommandLine.h"
#include "platform/CommandLine.h"
#include "tests/support/TempDir.h"

namespace wyn {
namespace {

TEST(StartupCommandLine, Normalisation) {
  const struct {
    std::string raw, normalized;
  } cases[] = {
      {"\"C:\\Game\\wyn.exe\"", ""},
      {"\"/opt/game/wyn\"   /login:1001&abc def  ", "/login:1001&abc def"},
      {"/opt/game/wyn", "/opt/game/wyn"},
      {"\"", "\""},
      {"x", "x"},
      {"\"wyn\" \t\r\n", ""},
      {"wyn arg \"quoted\" tail", "quoted\" tail"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeCommandLine(c.raw), c.normalized) << c.raw;
}

TEST(StartupCommandLine, SplitFields) {
  const struct {
    std::string text;
    int count;
    char sep;
    int filled;
    std::vector<std::string> fields;
  } cases[] = {
      {"1001&word&more", 1, '&', 1, {"1001"}},
      {"a,,b,c", 5, ',', 3, {"a", "b", "c", "keep", "keep"}},
      {"a,", 5, ',', 1, {"a", "keep", "keep", "keep", "keep"}},
      {"", 5, ',', 1, {"", "keep", "keep", "keep", "keep"}},
      {"h,1,a,b,c,d,e", 5, ',', 5, {"h", "1", "a", "b", "c"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> fields(static_cast<size_t>(c.count), "keep");
    EXPECT_EQ(SplitFields(c.text, fields, c.count, c.sep), c.filled) << c.text;
    EXPECT_EQ(fields, c.fields) << c.text;
  }
}

TEST(StartupCommandLine, PartnerCodeOfTheSwitch) {
  const struct {
    const char* line;
    int code;
  } cases[] = {{"/login:1001&abc", 1001}, {"x /login: 1002", 1002}, {"/login:abc", 0}, {"/login:", 0},
               {"no switch", 0},          {"/login:-5&x", -5}};
  for (const auto& c : cases) EXPECT_EQ(PartnerCodeOfSwitch(c.line), c.code) << c.line;
}

TEST(StartupCommandLine, WindowsArgumentRules) {
  const struct {
    std::string line;
    std::vector<std::string> argv;
  } cases[] = {
      {"game startgame ", {"game", "startgame"}},
      {"\"C:\\Program Files\\game.exe\" -x", {"C:\\Program Files\\game.exe", "-x"}},
      {"g a\\\\b \"c d\" e\\\"f \"g\"\"h\" \\\\\"i j\"", {"g", "a\\\\b", "c d", "e\"f", "g\"h", "\\i j"}},
      {" startgame x", {"", "startgame", "x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitWindowsCommandLine(c.line), c.argv) << c.line;

  // Quoting gives every argument back.
  const std::vector<std::string> args = {"plain", "with space", "", "quote\"inside", "trailing\\", "tab\there",
                                         "\\\\\"mixed\\"};
  std::vector<const char*> argv = {"/path/to/wyn"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  const std::string joined = JoinProcessCommandLine(static_cast<int>(argv.size()), argv.data());
  std::vector<std::string> expected = {"/path/to/wyn"};
  expected.insert(expected.end(), args.begin(), args.end());
  EXPECT_EQ(SplitWindowsCommandLine(joined), expected) << joined;
  EXPECT_EQ(SplitWindowsArguments(NormalizeCommandLine(joined)), args);
}

TEST(LauncherSettings, PagesByPartnerCodeAndHostsFromTheSettingsFile) {
  test::ScopedWorkDir dir;
  LauncherSettings defaults = LoadLauncherSettings();
  const PartnerPages publisher = ChoosePartnerPages(0, defaults);
  EXPECT_EQ(publisher.websiteUrl, "http://www.wyn-publisher.example/");
  EXPECT_EQ(publisher.signUpUrl, "http://account.wyn-publisher.example/wyn/reg.php");
  EXPECT_EQ(publisher.titleUrl, "http://www.wyn-publisher.example/gameinfo/title.php");

  test::WriteFile(kLauncherSettingsFile, "partner_web=http://127.0.0.1:8001\npartner_news = http://127.0.0.1:8002\n"
                                         "publisher_web=http://127.0.0.1:8003\n");
  LauncherSettings local = LoadLauncherSettings();
  const PartnerPages partner = ChoosePartnerPages(1001, local);
  EXPECT_EQ(partner.websiteUrl, "http://127.0.0.1:8001");
  EXPECT_EQ(partner.signUpUrl, "http://127.0.0.1:8001/reg.php");
  EXPECT_EQ(partner.newsUrl, "http://127.0.0.1:8002/_189/_190/_193");
  EXPECT_EQ(partner.eventsUrl, "http://127.0.0.1:8002/_189/_190/_194");
  EXPECT_EQ(partner.titleUrl, "http://127.0.0.1:8002/_189/_190/_215/");
  EXPECT_EQ(ChoosePartnerPages(1002, local).titleUrl, "");
  EXPECT_EQ(ChoosePartnerPages(7, local).eventsUrl, "http://127.0.0.1:8003/gameinfo/activity.php");
  EXPECT_EQ(AgreementPageUrl(local), "http://127.0.0.1:8003/agreement.htm");
  EXPECT_EQ(VersionPageUrl(local), "http://127.0.0.1:8003/gameinfo/version.php");
}

}  // namespace
}  // namespace wyn
