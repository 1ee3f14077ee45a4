/*
 * Serves one TCP exchange from a background thread on a loopback port that the kernel picks. The
 * thread waits up to 10 s for a client and reads until a CRLF or 2 s of silence. It then sleeps
 * delayMs, sends the reply in one or two parts, and closes 100 ms later. Request and the
 * destructor join the thread, so m_request is complete before anyone reads it.
 */
#include "tests/support/AccountServer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace wyn::test {

AccountServer::AccountServer(std::string reply, unsigned delayMs, size_t splitAt, unsigned gapMs)
    : m_reply(std::move(reply)), m_delayMs(delayMs), m_splitAt(splitAt), m_gapMs(gapMs) {
  m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed port asks the kernel for a free one, which getsockname then reads back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(m_listener, 1);
  socklen_t length = sizeof address;
  ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
  m_port = ntohs(address.sin_port);
  m_thread = std::thread([this] {
    pollfd p{m_listener, POLLIN, 0};
    // If no client connects within 10 s, the thread ends and m_request stays empty.
    if (::poll(&p, 1, 10000) != 1) return;
    const int s = ::accept(m_listener, nullptr, nullptr);
    if (s < 0) return;
    char buffer[4096];
    // Stops once a CRLF has arrived. Bytes that came with it in the same read are kept too.
    while (m_request.find("\r\n") == std::string::npos) {
      pollfd q{s, POLLIN, 0};
      if (::poll(&q, 1, 2000) != 1) break;
      const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      m_request.append(buffer, static_cast<size_t>(n));
    }
    ::usleep(m_delayMs * 1000);
    size_t sent = 0;
    // The reply is split only when 0 < splitAt < size. An empty reply sends nothing, so the client
    // just sees the connection close.
    if (m_splitAt > 0 && m_splitAt < m_reply.size()) {
      // Disable coalescing, so the two parts really travel as two segments.
      const int one = 1;
      ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      ::send(s, m_reply.data(), m_splitAt, MSG_NOSIGNAL);
      ::usleep(m_gapMs * 1000);
      sent = m_splitAt;
    }
    // MSG_NOSIGNAL makes a send to a client that has already left fail without raising SIGPIPE.
    if (sent < m_reply.size()) ::send(s, m_reply.data() + sent, m_reply.size() - sent, MSG_NOSIGNAL);
    ::usleep(100000);
    ::close(s);
  });
}

AccountServer::~AccountServer() {
  if (m_thread.joinable()) m_thread.join();
  ::close(m_listener);
}

std::string AccountServer::Request() {
  // Joining first makes sure the thread has finished writing m_request.
  if (m_thread.joinable()) m_thread.join();
  return m_request;
}

}  // namespace wyn::test
