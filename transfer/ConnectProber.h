#pragma once

#include <cstdint>
#include <string>

namespace wyn {

// The time to open a TCP connection to host:port, in milliseconds, or -1 when none opens
// within timeoutMs (or the name does not resolve). How web servers are measured: CDNs often
// drop ICMP echo, but always take connections on their port. The connection is closed at once.
int32_t ConnectTime(const std::string& host, uint16_t port, int32_t timeoutMs);

}  // namespace wyn
