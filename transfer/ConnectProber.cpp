/*
 * Measures how long a TCP connection to host:port takes to open, in milliseconds. Only the first
 * address that getaddrinfo resolves is tried, with a non-blocking connect that poll waits on for
 * at most timeoutMs. Any failure to resolve, create the socket or connect gives -1.
 */
#include "transfer/ConnectProber.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/TickCount.h"

namespace wyn {

int32_t ConnectTime(const std::string& host, uint16_t port, int32_t timeoutMs) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || found == nullptr) return -1;
  const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int32_t result = -1;
  if (fd >= 0) {
    const uint32_t start = GetTickCount();
    int rc = ::connect(fd, found->ai_addr, found->ai_addrlen);
    // A connect that does not finish at once is waited on with poll. Its outcome is then read from
    // SO_ERROR, because a socket also becomes writable when the connect fails.
    if (rc != 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, timeoutMs) == 1) {
        int error = 0;
        socklen_t length = sizeof error;
        rc = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0 ? 0 : -1;
      }
    }
    // An immediate connect counts too, with the short time it took.
    if (rc == 0) result = static_cast<int32_t>(GetTickCount() - start);
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return result;
}

}  // namespace wyn
