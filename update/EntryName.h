#pragma once

#include <string>

namespace wyn {

// Names in the server's manifest decide where files are written. A name is safe when it is a
// relative path that stays inside the installation directory: not empty, not absolute, no
// drive prefix, and no ".." segment ('\' counts as a separator too, as it does on Windows).
bool IsSafeEntryName(const std::string& name);

}  // namespace wyn
