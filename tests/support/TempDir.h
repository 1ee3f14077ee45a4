#pragma once

#include <cstdint>
#include <string>

namespace wyn::test {

// A fresh directory that becomes the current directory for the test's lifetime (the launcher
// works relative to the current directory) and is removed afterwards.
class ScopedWorkDir {
 public:
  ScopedWorkDir();
  ~ScopedWorkDir();
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
  std::string m_previous;
};

std::string ReadFile(const std::string& path);
// n bytes that do not compress: the same for the same seed.
std::string RandomBytes(size_t n, uint32_t seed);
void WriteFile(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);
// Runs a command line through /bin/sh (test tools only) and returns its exit status.
int RunCommand(const std::string& command, std::string* output = nullptr);

}  // namespace wyn::test
