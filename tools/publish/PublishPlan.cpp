#include "tools/publish/PublishPlan.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "manifest/FileInfo.h"
#include "update/EntryName.h"

namespace fs = std::filesystem;

namespace wyn::publish {

namespace {

bool IsInside(const fs::path& root, const fs::path& candidate) {
  auto r = root.begin();
  auto c = candidate.begin();
  for (; r != root.end(); ++r, ++c) {
    if (c == candidate.end() || *r != *c) return false;
  }
  return true;
}

}  // namespace

std::string CheckPublishableName(const std::string& name) {
  if (name.size() > FileInfo::kNameMax)
    return "name longer than " + std::to_string(FileInfo::kNameMax) + " bytes";
  if (name.find(',') != std::string::npos) return "name contains a comma";
  if (name.find_first_of("\r\n") != std::string::npos) return "name contains a line break";
  // The launcher refuses to write what it would refuse here: publish nothing it would skip.
  if (const char* problem = EntryNameProblem(name)) return problem;
  return {};
}

SourceScan ScanSourceTree(const std::string& rootText) {
  SourceScan scan;
  std::error_code ec;
  const fs::path root = fs::canonical(rootText, ec);
  if (ec || !fs::is_directory(root)) {
    scan.errors.push_back(rootText + ": not a readable directory");
    return scan;
  }
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
  if (ec) {
    scan.errors.push_back(rootText + ": " + ec.message());
    return scan;
  }
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) {
      scan.errors.push_back(it->path().string() + ": " + ec.message());
      break;
    }
    const fs::directory_entry& entry = *it;
    const std::string name = entry.path().lexically_relative(root).generic_string();
    if (entry.is_symlink(ec)) {
      // Directory links are never entered; file links only when they stay in the tree.
      const fs::path target = fs::canonical(entry.path(), ec);
      if (ec || !fs::is_regular_file(target) || !IsInside(root, target)) {
        scan.skipped.push_back(name + ": symbolic link not followed (it leaves the tree or is no file)");
        ec.clear();
        continue;
      }
    } else if (!entry.is_regular_file(ec)) {
      continue;
    }
    const std::string problem = CheckPublishableName(name);
    if (!problem.empty()) {
      scan.errors.push_back(name + ": " + problem);
      continue;
    }
    const uint64_t size = fs::file_size(entry.path(), ec);
    if (ec) {
      scan.errors.push_back(name + ": " + ec.message());
      ec.clear();
      continue;
    }
    scan.files.push_back({name, entry.path().string(), size});
  }
  std::sort(scan.files.begin(), scan.files.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.name < b.name; });
  return scan;
}

}  // namespace wyn::publish
