#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace wyn::publish {

struct SourceFile {
  std::string name;    // relative, '/'-separated, as the manifest lists it
  std::string path;    // where to read it
  uint64_t size = 0;
  std::string sameAs;  // for a followed link: the file it leads to (files with the same one are compressed once)
};

// True when candidate is root or lies inside it (both made canonical by the caller).
bool IsInside(const std::filesystem::path& root, const std::filesystem::path& candidate);

// Why a name cannot be published, or empty when it can: the launcher stores names of at most
// 254 bytes, splits manifest lines at commas and lines at line breaks, cannot fetch names
// with control characters, and keeps its own working files beside the client.
std::string CheckPublishableName(const std::string& name);

// Lists every regular file below root, sorted by name. A symbolic link to a file inside the
// tree is published as a copy when followLinks is set, else skipped (one warning counts them);
// links that lead out of the tree, to a folder, or nowhere are skipped with one warning for
// each kind (details names each). Names that cannot be published are reported in errors.
struct SourceScan {
  std::vector<SourceFile> files;
  std::vector<std::string> errors;
  std::vector<std::string> warnings;  // one line for each kind of link skipped, however many
  std::vector<std::string> details;   // each link skipped, with why (for -v)
};
SourceScan ScanSourceTree(const std::string& root, bool followLinks = false);

}  // namespace wyn::publish
