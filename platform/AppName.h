#pragma once

#include <string>

namespace wyn {

// The application's name: the running executable's file name without directory and
// extension ("wyn_d" for a launcher run as wyn_d). The default caption of message boxes.
std::string ApplicationName();

// Overrides the name (main() sets it from argv[0] where /proc is unavailable; tests set it).
void SetApplicationName(const std::string& name);

// The file name without directory and without its last extension.
std::string NameWithoutExtension(const std::string& path);

}  // namespace wyn
