/*
 * Reads a whole file into a string through stream-buffer iterators. A file that cannot be opened,
 * like an empty one, gives an empty string.
 */
#include "platform/FileText.h"

#include <fstream>
#include <iterator>

namespace wyn {

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace wyn
