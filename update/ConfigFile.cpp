#include "update/ConfigFile.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "platform/CText.h"

namespace wyn {

namespace {
constexpr size_t kLineMax = 1023;
}

bool ReadConfigFile(const std::string& path,
                    const std::function<void(const std::string&, const std::string&)>& onPair) {
  FILE* file = std::fopen(path.c_str(), "rb");
  struct stat st {};
  if (file != nullptr && (::fstat(::fileno(file), &st) != 0 || S_ISDIR(st.st_mode))) {
    std::fclose(file);
    file = nullptr;
  }
  if (file == nullptr) return false;
  char* buffer = nullptr;
  size_t capacity = 0;
  ssize_t n;
  while ((n = ::getline(&buffer, &capacity, file)) >= 0) {
    std::string_view raw(buffer, static_cast<size_t>(n));
    if (!raw.empty() && raw.back() == '\n') raw.remove_suffix(1);
    if (raw.size() > kLineMax) continue;
    const std::string line = Trim(raw, "\r\n ");
    if (line.empty() || line.compare(0, 2, "//") == 0) continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    onPair(Trim(std::string_view(line).substr(0, equals), " "),
           Trim(std::string_view(line).substr(equals + 1), " "));
  }
  std::free(buffer);
  std::fclose(file);
  return true;
}

}  // namespace wyn
