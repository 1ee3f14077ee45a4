#pragma once

#include <cstddef>
#include <string>

namespace wyn {

// A whole file mapped for reading; nothing is mapped for an empty file. The mapping stays
// valid after the descriptor it was made from is closed, and goes with the object.
class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Maps the file open at fd; sequential: it will be read once from start to end. False
  // (errno set) when it cannot be mapped.
  bool Map(int fd, bool sequential = false);
  // Opens and maps path; false (errno set) when it cannot.
  bool Map(const std::string& path);

  const char* data() const { return m_data; }
  size_t size() const { return m_size; }

 private:
  const char* m_data = nullptr;
  size_t m_size = 0;
};

}  // namespace wyn
