/*
 * Gives each test a fresh temporary current directory that is restored and deleted afterwards,
 * plus small file and shell helpers that the peers and tests share.
 */
#include "tests/support/TempDir.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "manifest/UpdateLog.h"

namespace fs = std::filesystem;

namespace wyn::test {

ScopedWorkDir::ScopedWorkDir() {
  std::string pattern = (fs::temp_directory_path() / "wyn-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  m_path = pattern;
  // The old directory is saved before the change so the destructor can return there before
  // deleting the folder.
  m_previous = fs::current_path().string();
  fs::current_path(m_path);
  CloseLog();  // each test is a run of its own
}

ScopedWorkDir::~ScopedWorkDir() {
  CloseLog();
  std::error_code ec;
  // The folder is left first, because it is the current directory that is about to be removed.
  fs::current_path(m_previous, ec);
  // Read-only leftovers must not stop the clean-up.
  for (auto& e : fs::recursive_directory_iterator(m_path, ec))
    fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(m_path, ec);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string RandomBytes(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  // A 32-bit linear congruential step that wraps modulo 2^32, keeping the top byte: seed 0 makes
  // the state 12345, so the first byte is 0.
  for (char& c : s) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  return s;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  const fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// symlink_status makes a dangling symbolic link count as existing.
bool Exists(const std::string& path) { return fs::exists(fs::symlink_status(path)); }

int RunCommand(const std::string& command, std::string* output) {
  // 2>&1 sends errors into the same pipe, so output holds both streams.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  const int status = ::pclose(pipe);
  if (output) *output = text;
  // -1 when a signal ended the command.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace wyn::test
