#pragma once

#include <string>
#include <thread>

namespace wyn::test {

// A TCP account server on 127.0.0.1 for one exchange: reads the request line, then, after
// delayMs, sends reply (or closes without a word when reply is empty). With splitAt, the reply
// goes in two segments, the second gapMs after the first.
class AccountServer {
 public:
  explicit AccountServer(std::string reply, unsigned delayMs = 0, size_t splitAt = 0, unsigned gapMs = 0);
  ~AccountServer();
  int port() const { return m_port; }
  // The request received (after the exchange).
  std::string Request();

 private:
  int m_listener = -1;
  int m_port = 0;
  std::string m_reply;
  unsigned m_delayMs;
  size_t m_splitAt;
  unsigned m_gapMs;
  std::string m_request;
  std::thread m_thread;
};

}  // namespace wyn::test
