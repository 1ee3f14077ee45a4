/*
 * Runs a child Python process that takes an exclusive flock on .wyn/lock under the current
 * directory, prints one line, then sleeps.
 */
#include "tests/support/LockHolder.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/support/Spawn.h"

namespace wyn::test {

LockHolder::LockHolder() {
  const char* script =
      "import fcntl, os, time\n"
      "os.makedirs('.wyn', exist_ok=True)\n"
      "f = open('.wyn/lock', 'a')\n"
      "fcntl.flock(f, fcntl.LOCK_EX)\n"
      "print('held', flush=True)\n"
      "time.sleep(120)\n";
  std::string line;
  m_pid = SpawnReadingFirstLine({"/usr/bin/python3", "-c", script}, line);
  // "held" is printed only after flock has returned, so on success the lock is already taken when
  // the constructor returns.
  const bool held = m_pid > 0 && line == "held\n";
  if (!held) {
    Kill();
    throw std::runtime_error("the lock holder did not start");
  }
}

LockHolder::~LockHolder() { Kill(); }

void LockHolder::Kill() {
  if (m_pid <= 0) return;
  ::kill(m_pid, SIGKILL);
  ::waitpid(m_pid, nullptr, 0);
  m_pid = -1;
}

}  // namespace wyn::test
