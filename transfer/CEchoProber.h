#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wyn {

// Measures the ICMP echo round trip to one IPv4 host: over a raw ICMP socket where the
// process may open one, else over Linux's unprivileged ICMP datagram socket. Without either
// the prober is not ready and every measurement is -1.
class CEchoProber {
 public:
  static constexpr size_t kRequestSize = 32;

  explicit CEchoProber(int32_t timeoutMs);
  ~CEchoProber();
  CEchoProber(const CEchoProber&) = delete;
  CEchoProber& operator=(const CEchoProber&) = delete;

  bool ready() const { return m_ready; }
  bool rawSocket() const { return m_raw; }
  // Round trip in milliseconds, or -1. The address is in network byte order. A reply counts
  // only when it comes from that address and answers this very request (identifier and
  // sequence number).
  int32_t Probe(uint32_t address);
  // A dotted IPv4 address or a host name (its first IPv4 address).
  int32_t Ping(std::string host);

  // The 32-byte echo request: type 8, code 0, checksum, identifier (low 16 bits of the
  // process id, machine order), sequence number (machine order), send time (machine order),
  // 20 bytes 'E'.
  static std::vector<uint8_t> BuildEchoRequest(uint16_t identifier, uint32_t sendTick, uint16_t sequence = 0);
  // The Internet checksum over 16-bit machine-order words, carries folded in twice.
  static uint16_t Checksum(const uint8_t* data, size_t length);

 private:
  int m_socket = -1;
  std::vector<uint8_t> m_sendBuf;
  std::vector<uint8_t> m_recvBuf;
  bool m_ready = false;
  bool m_raw = false;
  int32_t m_timeout;
};

}  // namespace wyn
