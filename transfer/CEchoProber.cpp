/*
 * Sends one ICMP echo request to an IPv4 host and waits for the matching reply, giving the round
 * trip in milliseconds or -1. The constructor opens a raw ICMP socket, falls back to an ICMP
 * datagram socket, and sets its send and receive time-outs. Probe builds the request with
 * BuildEchoRequest, which checksums it with Checksum, then reads replies until one matches or the
 * time-out passes. Ping turns a dotted address or a name into the address that Probe needs.
 */
#include "transfer/CEchoProber.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/TickCount.h"

namespace wyn {

namespace {

constexpr size_t kBufferSize = 1024;

bool SetTimeouts(int socket, int32_t timeoutMs) {
  timeval tv{};
  // For example, 2500 ms becomes 2 s and 500000 µs.
  tv.tv_sec = timeoutMs / 1000;
  tv.tv_usec = (timeoutMs % 1000) * 1000;
  return ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0 &&
         ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
}

uint16_t ProcessIdentifier() { return static_cast<uint16_t>(::getpid() & 0xFFFF); }

}  // namespace

CEchoProber::CEchoProber(int32_t timeoutMs)
    : m_sendBuf(kBufferSize, 0), m_recvBuf(kBufferSize, 0), m_timeout(timeoutMs) {
  m_socket = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  // m_raw is true only when the raw socket opened; Probe relies on it to skip the IP header and to
  // check the identifier.
  m_raw = m_socket >= 0;
  if (m_socket < 0) m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (m_socket < 0) return;
  // m_ready stays false when there is no socket or the time-outs cannot be set, and then Probe
  // returns -1 at once.
  m_ready = SetTimeouts(m_socket, m_timeout);
}

CEchoProber::~CEchoProber() {
  if (m_socket >= 0) ::close(m_socket);
}

uint16_t CEchoProber::Checksum(const uint8_t* data, size_t length) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < length; i += 2) {
    uint16_t word;
    std::memcpy(&word, data + i, 2);
    sum += word;
  }
  if (length % 2 != 0) sum += data[length - 1];
  // Folding twice catches the carry the first fold can make: 0x1FFFF folds to 0x10000 and then to
  // 0x0001.
  sum = (sum & 0xFFFF) + (sum >> 16);
  sum += sum >> 16;
  return static_cast<uint16_t>(~sum & 0xFFFF);
}

std::vector<uint8_t> CEchoProber::BuildEchoRequest(uint16_t identifier, uint32_t sendTick, uint16_t sequence) {
  std::vector<uint8_t> request(kRequestSize, 0);
  request[0] = 8;
  request[1] = 0;
  std::memcpy(&request[4], &identifier, 2);
  std::memcpy(&request[6], &sequence, 2);
  std::memcpy(&request[8], &sendTick, 4);
  std::memset(&request[12], 'E', 20);
  // The checksum is taken while bytes 2 and 3 are still zero, and is only then stored there.
  const uint16_t checksum = Checksum(request.data(), request.size());
  std::memcpy(&request[2], &checksum, 2);
  return request;
}

int32_t CEchoProber::Probe(uint32_t address) {
  if (!m_ready) return -1;
  const uint16_t identifier = ProcessIdentifier();
  // Each probe has its own sequence number, so a late reply to an earlier probe (of another
  // server) is never taken for this one.
  static std::atomic<uint16_t> nextSequence{1};
  const uint16_t sequence = nextSequence.fetch_add(1);
  const std::vector<uint8_t> request = BuildEchoRequest(identifier, GetTickCount(), sequence);
  std::memcpy(m_sendBuf.data(), request.data(), request.size());
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = address;
  if (::sendto(m_socket, m_sendBuf.data(), kRequestSize, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) !=
      static_cast<ssize_t>(kRequestSize))
    return -1;

  const uint32_t start = GetTickCount();
  // Unsigned subtraction keeps the elapsed time right even when the tick count wraps.
  while (GetTickCount() - start <= static_cast<uint32_t>(m_timeout)) {
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n = ::recvfrom(m_socket, m_recvBuf.data(), m_recvBuf.size(), 0, reinterpret_cast<sockaddr*>(&from),
                                 &fromLength);
    if (n < 0) return -1;  // includes the receive time-out
    // A raw socket delivers the IP header; a datagram socket only the ICMP message, whose
    // identifier the kernel has matched (and rewritten) itself.
    const size_t header = m_raw ? static_cast<size_t>(m_recvBuf[0] & 0x0F) * 4 : 0;
    if (static_cast<size_t>(n) < header + 8) return -1;
    const uint8_t* icmp = m_recvBuf.data() + header;
    uint16_t replyId, replySequence;
    std::memcpy(&replyId, icmp + 4, 2);
    std::memcpy(&replySequence, icmp + 6, 2);
    const bool ours = (!m_raw || replyId == identifier) && replySequence == sequence &&
                      from.sin_addr.s_addr == address;
    // A reply of another type, or one meant for another probe, is skipped and the loop reads
    // again.
    if (icmp[0] == 0 && ours) {
      if (static_cast<size_t>(n) < header + 12) return -1;
      uint32_t sent;
      std::memcpy(&sent, icmp + 8, 4);
      // The time comes from the send tick that the reply echoes back.
      return static_cast<int32_t>(GetTickCount() - sent);
    }
  }
  return -1;
}

int32_t CEchoProber::Ping(std::string host) {
  in_addr address{};
  if (::inet_pton(AF_INET, host.c_str(), &address) == 1) return Probe(address.s_addr);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return -1;
  // The address is copied out before freeaddrinfo releases the list.
  const uint32_t first = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(found);
  return Probe(first);
}

}  // namespace wyn
