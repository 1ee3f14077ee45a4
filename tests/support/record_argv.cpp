// A stand-in program for the tests: records the argv and the working directory it was
// started with into the file WYN_RECORD_FILE + "." + its own file name (fields separated by
// NUL bytes: the directory, then each argument), then ends.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  const char* base = std::getenv("WYN_RECORD_FILE");
  if (base == nullptr || argc < 1) return 2;
  const char* slash = std::strrchr(argv[0], '/');
  const std::string path = std::string(base) + "." + (slash ? slash + 1 : argv[0]);
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return 3;
  std::string record(cwd, std::strlen(cwd) + 1);
  for (int i = 0; i < argc; ++i) record.append(argv[i], std::strlen(argv[i]) + 1);
  // Written under a temporary name and renamed, so a reader never sees half a record.
  const std::string temp = std::string(path) + ".part" + std::to_string(::getpid());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 4;
  const bool ok = ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
  ::close(fd);
  return ok && ::rename(temp.c_str(), path.c_str()) == 0 ? 0 : 5;
}
