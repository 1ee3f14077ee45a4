#pragma once

#include <sys/types.h>

namespace wyn::test {

// Another process that holds the installation lock of the current directory until it is
// killed (with SIGKILL, as a crashed launcher would end).
class LockHolder {
 public:
  LockHolder();
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  void Kill();

 private:
  pid_t m_pid = -1;
};

}  // namespace wyn::test
