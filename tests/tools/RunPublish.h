#pragma once

#include <string>

#include "tests/support/TempDir.h"

namespace wyn::test {

// Runs wyn-publish with args (shell words); its exit status, its output in *output.
inline int RunPublish(const std::string& args, std::string* output = nullptr) {
  return RunCommand(std::string(WYN_PUBLISH_BIN) + " " + args, output);
}

}  // namespace wyn::test
