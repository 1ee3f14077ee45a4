/*
 * Tests AccountLogin, which takes a host, a port and up to three values, sends one login line to
 * that server and acts on the four-digit code that starts the reply. A local AccountServer plays
 * the server, MessageTrap collects message boxes and RunExpectingExit returns the code
 * AccountLogin exits with. Code 1000 sets partnerCode to 1002 and gameCommandLine to the text
 * after the code, up to its first zero byte, and exits with -1. Every other reply, a connection
 * failure or a missing reply shows one message and exits with 0.
 */
#include <gtest/gtest.h>

#include "state/StartupValues.h"
#include "login/AccountLogin.h"
#include "tests/support/AccountServer.h"
#include "tests/support/ExitTrap.h"
#include "tests/support/UpdatePeer.h"
#include "tests/support/MessageTrap.h"

namespace wyn {
namespace {

using Fields = std::vector<std::string>;

// Puts the loopback address and the server's port before the values, the field order AccountLogin
// reads.
Fields Blob(int port, Fields values = {"user", "secret", "token"}) {
  Fields f = {"127.0.0.1", std::to_string(port)};
  f.insert(f.end(), values.begin(), values.end());
  return f;
}

TEST(AccountLogin, RepliesAndTheirOutcomes) {
  // The code plus 4092 characters is a 4096-byte reply, and the command line must come back whole.
  const std::string big = "1000" + std::string(4092, 'x');
  const struct {
    std::string reply;
    std::string message;  // empty: accepted
    std::string commandLine;
  } cases[] = {
      {"1000/login:1002&session=abc \"quoted arg\"", "", "/login:1002&session=abc \"quoted arg\""},
      {"1000", "", ""},
      {big, "", std::string(4092, 'x')},
      {std::string("1000cut\0rest", 12), "", "cut"},
      {"1001", "Request is not valid!", ""},
      {"1002", "Invalid account!", ""},
      {"1003", "Invalid password!", ""},
      {"1004", "Account has been suspended!", ""},
      {"1005", "Connection to server timed out!", ""},
      {"1006", "CAS return error!", ""},
      {"100a1000", "Unknown error!", ""},
      {"12", "Unknown error!", ""},
      {"x000", "Unknown error!", ""},
      {"", "Data recieving error!", ""},  // the server closes without a word
  };
  for (const auto& c : cases) {
    // Known values before each case let the refused cases show that both globals stay untouched.
    partnerCode = 0;
    gameCommandLine = "before";
    test::AccountServer server(c.reply);
    test::MessageTrap trap;
    const int code = test::RunExpectingExit([&] { AccountLogin(Blob(server.port())); });
    // The request joins "login" and the three values with & and ends with CR LF.
    EXPECT_EQ(server.Request(), "login&user&secret&token\r\n");
    if (c.message.empty()) {
      EXPECT_EQ(code, -1) << c.reply.substr(0, 20);
      EXPECT_EQ(partnerCode, 1002);
      EXPECT_EQ(gameCommandLine, c.commandLine);
      EXPECT_TRUE(trap.Messages().empty());
    } else {
      EXPECT_EQ(code, 0) << c.reply;
      ASSERT_EQ(trap.Messages().size(), 1u) << c.reply;
      EXPECT_EQ(trap.Messages()[0].text, c.message);
      EXPECT_EQ(trap.Messages()[0].caption, "Close client");
      EXPECT_EQ(partnerCode, 0);
      EXPECT_EQ(gameCommandLine, "before");
    }
  }
  // Clears the globals so that later tests do not see the last case's values.
  partnerCode = 0;
  gameCommandLine.clear();
}

TEST(AccountLogin, RequestLineIsSentAsItIs) {
  test::AccountServer twoFields("1000");
  test::RunExpectingExit([&] { AccountLogin({"127.0.0.1", std::to_string(twoFields.port())}); });
  // Missing values go out as empty fields, so the line still has all its separators.
  EXPECT_EQ(twoFields.Request(), "login&&&\r\n");
  test::AccountServer ampersand("1000");
  test::RunExpectingExit([&] { AccountLogin(Blob(ampersand.port(), {"a&b", "", "c"})); });
  // Values are not escaped: an & inside one is sent as it is.
  EXPECT_EQ(ampersand.Request(), "login&a&b&&c\r\n");
}

TEST(AccountLogin, ConnectionFailures) {
  const std::string unused = test::UnusedServerEntry();
  // Only the port after the colon is taken, a port that the cases expect to refuse connections.
  const std::string port = unused.substr(unused.find(':') + 1);
  // A port that is no number, port 0 and a port with no listener all end in the same connection
  // message.
  const Fields cases[] = {
      {"127.0.0.1", "notaport", "a", "b", "c"},
      {"127.0.0.1", "0", "a", "b", "c"},
      {"127.0.0.1", port, "a", "b", "c"},
      {"localhost", port, "a", "b", "c"},  // a name, resolved to its first address
  };
  for (const Fields& fields : cases) {
    test::MessageTrap trap;
    EXPECT_EQ(test::RunExpectingExit([&] { AccountLogin(fields); }), 0) << fields[0] << ":" << fields[1];
    ASSERT_EQ(trap.Messages().size(), 1u);
    EXPECT_EQ(trap.Messages()[0].text, "Connecting to server failed!");
  }
}

TEST(AccountLogin, ReplyInSeveralSegmentsArrivesWhole) {
  const struct {
    std::string reply;
    size_t splitAt;
    std::string commandLine;
  } cases[] = {
      {"1000/login:1002&session=abc", 2, "/login:1002&session=abc"},
      {"1000/login:1002&session=abc", 9, "/login:1002&session=abc"},
      {std::string("1000first\0ignored", 17), 12, "first"},
  };
  for (const auto& c : cases) {
    partnerCode = 0;
    // The server splits its reply into two segments at splitAt. In the third case, 12 falls after
    // the zero byte, and the command line still stops at that zero ("first").
    test::AccountServer server(c.reply, 0, c.splitAt, 300);
    test::MessageTrap trap;
    EXPECT_EQ(test::RunExpectingExit([&] { AccountLogin(Blob(server.port())); }), -1) << c.splitAt;
    EXPECT_TRUE(trap.Messages().empty()) << c.splitAt;
    EXPECT_EQ(partnerCode, 1002);
    EXPECT_EQ(gameCommandLine, c.commandLine) << c.splitAt;
  }
  partnerCode = 0;
  gameCommandLine.clear();
}

TEST(AccountLogin, ReplyAfterTheTimeOut) {
  // The server's answer comes long after AccountLogin stops waiting, so it is treated as no reply.
  test::AccountServer late("1000late", 3600);
  test::MessageTrap trap;
  EXPECT_EQ(test::RunExpectingExit([&] { AccountLogin(Blob(late.port())); }), 0);
  ASSERT_EQ(trap.Messages().size(), 1u);
  EXPECT_EQ(trap.Messages()[0].text, "Data recieving error!");
}

}  // namespace
}  // namespace wyn
