#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wyn::publish {

struct SourceFile {
  std::string name;  // relative, '/'-separated, as the manifest lists it
  std::string path;  // where to read it
  uint64_t size = 0;
};

// Why a name cannot be published, or empty when it can: the launcher stores names of at most
// 254 bytes, splits manifest lines at commas and lines at line breaks, cannot fetch names
// with control characters, and keeps its own working files beside the client.
std::string CheckPublishableName(const std::string& name);

// Lists every regular file below root, sorted by name. Symbolic links are followed only to
// regular files inside the tree; others are reported in skipped. Names that cannot be
// published are reported in errors.
struct SourceScan {
  std::vector<SourceFile> files;
  std::vector<std::string> errors;
  std::vector<std::string> skipped;
};
SourceScan ScanSourceTree(const std::string& root);

}  // namespace wyn::publish
