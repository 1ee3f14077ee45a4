#pragma once

#include <string>

namespace wyn {

// Creates every missing directory along a relative '/'-separated path ("a/b" creates "a/"
// and "a/b/"). A drive prefix such as "C:/" is never created itself. Failures are ignored:
// the file placed afterwards fails instead. Always true.
bool CreateDirectories(const std::string& path);

}  // namespace wyn
