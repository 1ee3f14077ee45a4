#pragma once

#include <string>
#include <vector>

namespace wyn::test {

// What the record_argv helper saw: its working directory and its argv.
struct ArgvRecord {
  std::string directory;
  std::vector<std::string> argv;
};

// Copies the helper program to path (executable).
void InstallRecorder(const std::string& path);
// Waits up to timeoutMs for the record of the program named name (the recorder writes
// WYN_RECORD_FILE.name), then reads it; empty argv when none came.
ArgvRecord WaitForRecord(const std::string& recordFile, unsigned timeoutMs = 5000);

}  // namespace wyn::test
