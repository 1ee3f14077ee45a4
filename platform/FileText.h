#pragma once

#include <string>

namespace wyn {

// The whole of a file, as bytes; empty when it cannot be read. Only for files whose size is
// known to be small (a bound was held when they were written or fetched).
std::string ReadFileText(const std::string& path);

}  // namespace wyn
