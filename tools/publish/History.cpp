/*
 * Finds kept releases by their number N in releases/N.manifest, newest first. AddRelease writes
 * number N+1, deletes the releases beyond keep and then lets KeepNamedContents delete every
 * content that no remaining manifest names. StoreContent copies a digest's content once and never
 * overwrites it. release.counter is a separate file under the root, so Forget leaves it in place.
 */
#include "tools/publish/History.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include "manifest/FileInfo.h"
#include "platform/AtomicFile.h"
#include "platform/CText.h"
#include "platform/FileText.h"

namespace fs = std::filesystem;

namespace wyn::publish {

namespace {

// The releases kept, by number, the latest first.
std::vector<std::pair<int64_t, fs::path>> ReleaseFiles(const fs::path& folder) {
  std::vector<std::pair<int64_t, fs::path>> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    int64_t number = 0;
    // Only files named as a decimal number with the .manifest extension count, so the .served
    // copies are skipped. If the folder is missing or unreadable, the list is empty.
    if (entry.path().extension() == ".manifest" && ParseDecimal(entry.path().stem().string(), number))
      files.emplace_back(number, entry.path());
  }
  // Newest first: AddRelease uses front() for the next number and for spotting a repeat of the
  // last release.
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  return files;
}

}  // namespace

PublishHistory::Manifest ParseManifestText(const std::string& text) {
  PublishHistory::Manifest manifest;
  // Parsing starts after the first newline, which skips the folder line. A text with no newline
  // gives an empty manifest. For "F\na,d,1\n", start is 1 and the one line read is "a,d,1".
  size_t start = text.find('\n');
  while (start != std::string::npos && start + 1 < text.size()) {
    const size_t end = text.find('\n', start + 1);
    std::string line = text.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    // Lines ending in CRLF parse the same as lines ending in LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    FileInfo entry;
    // Lines that fail to parse are dropped. If a name appears twice, the later line wins.
    if (!line.empty() && ParseManifestLine(line, entry) == nullptr) manifest[entry.name] = entry.digest;
    start = end;
  }
  return manifest;
}

PublishHistory::PublishHistory(const fs::path& dest) : m_root(dest / ".wyn-history") {}

std::vector<PublishHistory::Manifest> PublishHistory::Releases() const {
  std::vector<Manifest> releases;
  for (const auto& [number, path] : ReleaseFiles(m_root / "releases")) releases.push_back(ParseManifestText(ReadFileText(path)));
  return releases;
}

std::vector<fs::path> PublishHistory::ServedManifests() const {
  std::vector<fs::path> served;
  std::error_code ec;
  for (const auto& [number, path] : ReleaseFiles(m_root / "releases")) {
    fs::path copy = path;
    copy.replace_extension(".served");
    if (fs::is_regular_file(copy, ec)) served.push_back(copy);
  }
  return served;
}

fs::path PublishHistory::ContentPath(const std::string& digest) const { return m_root / "contents" / digest; }

bool PublishHistory::HasContent(const std::string& digest) const {
  std::error_code ec;
  return fs::is_regular_file(ContentPath(digest), ec);
}

bool PublishHistory::StoreContent(const std::string& digest, const fs::path& source, std::string& error) {
  // A digest already kept is not copied again, so the first copy stored under a digest stays.
  if (HasContent(digest)) return true;
  std::error_code ec;
  fs::create_directories(m_root / "contents", ec);
  if (!CopyFileAtomically(source.string(), ContentPath(digest).string())) {
    error = "cannot keep the content of " + source.string() + " in " + (m_root / "contents").string() + ": " +
            std::strerror(errno);
    return false;
  }
  return true;
}

bool PublishHistory::AddRelease(const std::string& manifestText, const std::string& served, size_t keep,
                                std::string& error) {
  std::error_code ec;
  fs::create_directories(m_root / "releases", ec);
  auto files = ReleaseFiles(m_root / "releases");
  // The same content published again (a new key list served, a release text changed) is the
  // release kept last: it takes no place of an earlier one, whose players still get patches.
  if (!files.empty() && ReadFileText(files.front().second) == manifestText) {
    fs::path servedPath = files.front().second;
    servedPath.replace_extension(".served");
    if (!fs::is_regular_file(servedPath, ec) && !WriteFileAtomically(servedPath.string(), served))
      error = "cannot write " + servedPath.string() + ": " + std::strerror(errno);
    return true;
  }
  // For kept releases 3 and 2, the new one is 4. An empty folder starts at 1.
  const int64_t next = files.empty() ? 1 : files.front().first + 1;
  const fs::path path = m_root / "releases" / (std::to_string(next) + ".manifest");
  if (!WriteFileAtomically(path.string(), manifestText)) {
    error = "cannot write " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  fs::path servedPath = path;
  servedPath.replace_extension(".served");
  // Without it the next release offers no patch of the manifest: worth a word, no failure.
  if (!WriteFileAtomically(servedPath.string(), served))
    error = "cannot write " + servedPath.string() + ": " + std::strerror(errno);
  // Putting the new release at the front keeps the list newest first, so it counts toward keep.
  // With keep 3 and releases 4, 3, 2, 1, only 1 is removed.
  files.insert(files.begin(), {next, path});
  for (size_t i = keep; i < files.size(); ++i) {
    fs::path servedPath = files[i].second;
    fs::remove(files[i].second, ec);
    fs::remove(servedPath.replace_extension(".served"), ec);
  }
  // Runs after pruning, so contents named only by deleted releases go too.
  KeepNamedContents();
  return true;
}

void PublishHistory::KeepNamedContents() {
  std::set<std::string> named;
  for (const Manifest& release : Releases()) {
    for (const auto& [name, digest] : release) named.insert(digest);
  }
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(m_root / "contents", ec)) {
    if (!named.count(entry.path().filename().string())) fs::remove(entry.path(), ec);
  }
}

void PublishHistory::Forget() {
  std::error_code ec;
  fs::remove_all(m_root / "releases", ec);
  fs::remove_all(m_root / "contents", ec);
  // The root is removed only when empty, so a kept release.counter stops that.
  if (fs::is_empty(m_root, ec)) fs::remove(m_root, ec);
}

uint64_t PublishHistory::ServedCounter() const {
  int64_t value = 0;
  const std::string text = ReadFileText(m_root / "release.counter");
  // Only the first line is parsed. A missing file or a bad number reads as 0.
  return ParseDecimal(text.substr(0, text.find('\n')), value) ? static_cast<uint64_t>(value) : 0;
}

bool PublishHistory::StoreServedCounter(uint64_t counter, std::string& error) {
  std::error_code ec;
  fs::create_directories(m_root, ec);
  const fs::path path = m_root / "release.counter";
  if (WriteFileAtomically(path.string(), std::to_string(counter) + "\n")) return true;
  error = "cannot write " + path.string() + ": " + std::strerror(errno);
  return false;
}

}  // namespace wyn::publish
