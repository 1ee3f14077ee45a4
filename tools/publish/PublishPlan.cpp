/*
 * Walks a source folder and decides which of its entries become published files, and under which
 * relative names. ScanSourceTree resolves the root, walks it without entering linked folders,
 * sorts each symbolic link by where it leads using IsInside, and checks every name it would
 * publish with CheckPublishableName. Files, errors, one detail line for each skipped link and
 * summary warnings all collect in one SourceScan. Skipped links are grouped by reason, so each
 * kind yields one warning however many there are, and the files come back sorted by name.
 */
#include "tools/publish/PublishPlan.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "manifest/FileInfo.h"
#include "trust/KeyList.h"
#include "manifest/EntryName.h"
#include "delta/PatchIndex.h"

namespace fs = std::filesystem;

namespace wyn::publish {

// Compares element by element rather than as text, so root /a/b with candidate /a/bc fails on "b"
// against "bc". A candidate equal to root passes, because the loop runs out of root elements
// first.
bool IsInside(const fs::path& root, const fs::path& candidate) {
  auto r = root.begin();
  auto c = candidate.begin();
  for (; r != root.end(); ++r, ++c) {
    // Candidate ending before root means it is a parent of root or a shorter path, so it is not
    // inside.
    if (c == candidate.end() || *r != *c) return false;
  }
  return true;
}

// The checks run in order and the first one that fails gives the message; an empty string means
// the name is publishable.
std::string CheckPublishableName(const std::string& name) {
  if (name.size() > FileInfo::kNameMax)
    return "name longer than " + std::to_string(FileInfo::kNameMax) + " bytes";
  if (name.find(',') != std::string::npos) return "name contains a comma";
  if (name.find_first_of("\r\n") != std::string::npos) return "name contains a line break";
  // The launcher refuses to write what it would refuse here: publish nothing it would skip.
  if (const char* problem = EntryNameProblem(name)) return problem;
  // Beside the client's files, run_dest/ holds the server's own: no client file takes their
  // names.
  const std::string top = name.substr(0, name.find('/'));
  // The key list test is a prefix test, so any top name that begins with kKeyListFile is refused,
  // its signature file beside it included.
  if (top == kPatchIndex || top == kPatchFolder || top == "release.sig" || top.rfind(kKeyListFile, 0) == 0)
    return "the name is one the update server's own files take in run_dest/";
  return {};
}

namespace {

// The names of the first few, and how many more there are.
std::string FirstFew(const std::vector<std::string>& names) {
  constexpr size_t kShown = 3;
  std::string text;
  // Five names a to e give "a, b, c and 2 more".
  for (size_t i = 0; i < names.size() && i < kShown; ++i) text += (i == 0 ? "" : ", ") + names[i];
  if (names.size() > kShown) text += " and " + std::to_string(names.size() - kShown) + " more";
  return text;
}

}  // namespace

SourceScan ScanSourceTree(const std::string& rootText, bool followLinks) {
  SourceScan scan;
  std::error_code ec;
  // The root is made canonical so IsInside compares it with link targets resolved the same way
  // below.
  const fs::path root = fs::canonical(rootText, ec);
  if (ec || !fs::is_directory(root)) {
    scan.errors.push_back(rootText + ": not a readable directory");
    return scan;
  }
  // directory_options::none keeps the iterator out of linked folders, which is what makes a folder
  // link a skip rather than a second copy of its files.
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
  if (ec) {
    scan.errors.push_back(rootText + ": " + ec.message());
    return scan;
  }
  std::vector<std::string> linksInside;
  // Links skipped for a reason, by that reason (one line each, however many there are).
  enum Skip { Nowhere, Outside, ToFolder, NoFile };
  std::vector<std::string> skipped[4];
  // increment with an error code reports a failed step as an error instead of throwing.
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) {
      scan.errors.push_back(it->path().string() + ": " + ec.message());
      // One failed step ends the walk; the files found so far are still sorted and returned beside
      // the error.
      break;
    }
    const fs::directory_entry& entry = *it;
    // generic_string gives '/' separators on every platform, matching the manifest's form.
    const std::string name = entry.path().lexically_relative(root).generic_string();
    std::string sameAs;
    if (entry.is_symlink(ec)) {
      // A folder link is never entered: its files are published under their own names.
      const fs::path target = fs::canonical(entry.path(), ec);
      std::string why;
      // Staying at -1 means the link leads to a regular file inside the tree, the one case that
      // may be published.
      int skip = -1;
      if (ec) {
        why = "a symbolic link that leads nowhere", skip = Nowhere;
      } else if (!IsInside(root, target)) {
        why = "a symbolic link to " + target.string() + ", outside the tree", skip = Outside;
      } else if (fs::is_directory(target)) {
        why = "a symbolic link to a folder of the tree", skip = ToFolder;
      } else if (!fs::is_regular_file(target)) {
        why = "a symbolic link to something that is no file", skip = NoFile;
      }
      // The failure of canonical is already recorded as a link that leads nowhere; ec is cleared
      // so the next checks start clean.
      ec.clear();
      if (skip >= 0) {
        skipped[skip].push_back(name);
        scan.details.push_back(name + ": " + why + "; skipped");
        continue;
      }
      if (!followLinks) {
        linksInside.push_back(name);
        continue;
      }
      // The followed link keeps its own path to read from; sameAs holds the resolved target, so
      // links to one file share it.
      sameAs = target.string();
    } else if (!entry.is_regular_file(ec)) {
      // Folders, devices, sockets and the like add nothing here; the iterator still descends into
      // real folders.
      continue;
    }
    // Only names that would be published are checked; skipped links never reach this check.
    const std::string problem = CheckPublishableName(name);
    if (!problem.empty()) {
      scan.errors.push_back(name + ": " + problem);
      continue;
    }
    // file_size follows links, so a followed link takes its target's size.
    const uint64_t size = fs::file_size(entry.path(), ec);
    if (ec) {
      scan.errors.push_back(name + ": " + ec.message());
      ec.clear();
      continue;
    }
    scan.files.push_back({name, entry.path().string(), size, sameAs});
  }
  // Rows follow the order of the Skip enum: column 0 is the singular line, column 1 the plural.
  static const char* const kSkipped[4][2] = {
      {"a symbolic link that leads nowhere", "symbolic links that lead nowhere"},
      {"a symbolic link out of the tree", "symbolic links out of the tree"},
      {"a symbolic link to a folder of the tree", "symbolic links to folders of the tree"},
      {"a symbolic link to something that is no file", "symbolic links to things that are no files"},
  };
  for (int skip = 0; skip < 4; ++skip) {
    std::vector<std::string>& names = skipped[skip];
    if (names.empty()) continue;
    std::sort(names.begin(), names.end());
    // One link gives "x: a symbolic link that leads nowhere; skipped"; four give "4 symbolic links
    // that lead nowhere skipped (a, b, c and 1 more; -v names each)".
    scan.warnings.push_back(names.size() == 1 ? names[0] + ": " + kSkipped[skip][0] + "; skipped"
                                              : std::to_string(names.size()) + " " + kSkipped[skip][1] + " skipped (" +
                                                    FirstFew(names) + "; -v names each)");
  }
  // Links to files of the tree get only this summary line, with no line in details.
  if (!linksInside.empty()) {
    std::sort(linksInside.begin(), linksInside.end());
    scan.warnings.push_back(std::to_string(linksInside.size()) + " symbolic link" +
                            (linksInside.size() == 1 ? "" : "s") + " to files of the tree skipped (" +
                            FirstFew(linksInside) + "); --follow-links publishes them as copies");
  }
  // Directory iteration order is unspecified, so the files are sorted by name here.
  std::sort(scan.files.begin(), scan.files.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.name < b.name; });
  return scan;
}

}  // namespace wyn::publish
