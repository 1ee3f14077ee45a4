/*
 * Carries out the login exchange with the account server. Exchange resolves the host and connects
 * over IPv4 with three-second socket time-outs, sends one "login&...&...&..." line and reads one
 * reply. It then either records the accepted result in the shared start-up values or shows a
 * message and ends the process. Every failure goes through Refuse, which never returns, so each
 * later step runs only when the earlier ones succeeded. AccountLogin wraps the exchange so that a
 * thrown standard exception also ends in a message and an exit.
 */
#include "login/AccountLogin.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

#include "state/StartupValues.h"
#include "platform/CText.h"
#include "platform/ProcessExit.h"
#include "platform/TickCount.h"
#include "state/WindowPort.h"

namespace wyn {

namespace {

constexpr int kTimeoutMs = 3000;
constexpr size_t kReplyMax = 4096;
constexpr const char* kCaption = "Close client";

[[noreturn]] void Refuse(const char* text) {
  ShowMessage(nullptr, text, kCaption);
  ExitProcess(0);
}

// A dotted IPv4 address, else the host name's first IPv4 address.
bool ResolveHost(const std::string& host, in_addr& address) {
  if (::inet_pton(AF_INET, host.c_str(), &address) == 1) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  ::freeaddrinfo(found);
  return true;
}

int Connect(const std::string& host, const std::string& portText) {
  const uint16_t port = static_cast<uint16_t>(AtoiLike(portText));
  in_addr address{};
  if (port == 0 || !ResolveHost(host, address)) return -1;
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  // The 3000 ms become 3 s and 0 µs, and the same time-out bounds each send and each receive.
  timeval tv{kTimeoutMs / 1000, (kTimeoutMs % 1000) * 1000};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr = address;
  if (::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

bool SendAll(int s, const std::string& data) {
  for (size_t sent = 0; sent < data.size();) {
    const ssize_t n = ::send(s, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Reads the reply up to its zero byte, the server's close or the 4096-byte limit, whichever
// comes first, within one time-out for the whole reply: a reply split over several segments
// arrives whole. False when nothing came, or the receive failed before anything came.
bool ReceiveReply(int s, std::string& reply) {
  const uint32_t start = GetTickCount();
  char buffer[kReplyMax];
  // The recv below asks for no more than the room that is left, so the reply never grows past 4096
  // bytes.
  while (reply.size() < kReplyMax && reply.find('\0') == std::string::npos) {
    // Unsigned subtraction keeps the elapsed time right even when the tick count wraps.
    const uint32_t spent = GetTickCount() - start;
    if (spent >= static_cast<uint32_t>(kTimeoutMs)) break;
    pollfd p{s, POLLIN, 0};
    // The wait is only for what is left of the time-out: with 1200 ms spent, poll waits at most
    // 1800 ms.
    if (::poll(&p, 1, static_cast<int>(kTimeoutMs - spent)) != 1) break;
    const ssize_t n = ::recv(s, buffer, kReplyMax - reply.size(), 0);
    if (n <= 0) break;  // the server closed the connection, or the receive failed
    reply.append(buffer, static_cast<size_t>(n));
  }
  return !reply.empty();
}

void Exchange(const std::vector<std::string>& fields) {
  auto field = [&](size_t i) { return i < fields.size() ? fields[i] : std::string(); };
  const int s = Connect(field(0), field(1));
  if (s < 0) Refuse("Connecting to server failed!");
  if (!SendAll(s, "login&" + field(2) + "&" + field(3) + "&" + field(4) + "\r\n")) Refuse("Data sending failed!");
  std::string text;
  if (!ReceiveReply(s, text)) Refuse("Data recieving error!");
  const int code = ReplyCode(text);
  if (code != 1000) Refuse(RefusalMessage(code));
  partnerCode = 1002;
  // c_str stops at the reply's first zero byte, so "1000abc" followed by a zero byte gives "abc",
  // and a reply of four characters or fewer gives an empty command line.
  gameCommandLine = text.size() > 4 ? std::string(text.c_str() + 4) : std::string();
  ::close(s);
}

}  // namespace

int ReplyCode(const std::string& reply) { return AtoiLike(std::string_view(reply).substr(0, 4)); }

const char* RefusalMessage(int code) {
  switch (code) {
    case 1001: return "Request is not valid!";
    case 1002: return "Invalid account!";
    case 1003: return "Invalid password!";
    case 1004: return "Account has been suspended!";
    case 1005: return "Connection to server timed out!";
    case 1006: return "CAS return error!";
    // Any other code gets the generic message, such as 0 from a reply that does not start with
    // digits.
    default: return "Unknown error!";
  }
}

void AccountLogin(const std::vector<std::string>& fields) {
  try {
    Exchange(fields);
  } catch (const std::exception&) {
    ShowMessage(nullptr, "Exception", "");
    ExitProcess(0);
  }
}

}  // namespace wyn
