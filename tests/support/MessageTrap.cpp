/*
 * Swaps the process-wide message presenter for one that appends to a shared list under a mutex,
 * and puts the previous presenter back on destruction; Messages returns a copy of what was
 * recorded.
 */
#include "tests/support/MessageTrap.h"

#include <mutex>

#include "state/WindowPort.h"

namespace wyn::test {

namespace {
std::mutex trapMutex;
std::vector<MessageTrap::Message> trapped;
MessagePresenter previous = nullptr;
void Record(const std::string& text, const std::string& caption, const std::string& detail) {
  std::lock_guard<std::mutex> lock(trapMutex);
  trapped.push_back({text, caption, detail});
}
}  // namespace

MessageTrap::MessageTrap() {
  std::lock_guard<std::mutex> lock(trapMutex);
  // Each trap starts with an empty list.
  trapped.clear();
  previous = SetMessagePresenter(&Record);
}

MessageTrap::~MessageTrap() { SetMessagePresenter(previous); }

std::vector<MessageTrap::Message> MessageTrap::Messages() {
  std::lock_guard<std::mutex> lock(trapMutex);
  return trapped;
}

}  // namespace wyn::test
