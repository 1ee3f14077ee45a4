/*
 * Caches folder names in a set guarded by a mutex. FolderOf cuts a name at its last slash, and Has
 * treats the empty folder as always known.
 */
#include "platform/KnownFolders.h"

namespace wyn {

std::string_view KnownFolders::FolderOf(std::string_view name) {
  const size_t slash = name.rfind('/');
  // "a/b/c.txt" gives "a/b" and "c.txt" gives "". The view points into name, so it lives only as
  // long as name does.
  return slash == std::string_view::npos ? std::string_view() : name.substr(0, slash);
}

bool KnownFolders::Has(std::string_view folder) const {
  if (folder.empty()) return true;
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_folders.count(std::string(folder)) != 0;
}

void KnownFolders::Add(std::string_view folder) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Adding a folder twice leaves one entry.
  m_folders.emplace(folder);
}

void KnownFolders::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_folders.clear();
}

}  // namespace wyn
