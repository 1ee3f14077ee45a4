#pragma once

#include <string>
#include <vector>

namespace wyn::test {

// Records the message boxes without owner while it lives.
class MessageTrap {
 public:
  struct Message {
    std::string text, caption, detail;
  };
  MessageTrap();
  ~MessageTrap();
  static std::vector<Message> Messages();
};

}  // namespace wyn::test
