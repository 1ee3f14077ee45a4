#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

namespace wyn {

// The folders of the installation a run has made, or found to be real folders inside it: each
// is looked at once a run, not once for every file in it. Safe to use from several threads.
class KnownFolders {
 public:
  // The folder a relative name lies in ("" for the installation itself, always known).
  static std::string_view FolderOf(std::string_view name);
  bool Has(std::string_view folder) const;
  void Add(std::string_view folder);
  void Clear();

 private:
  mutable std::mutex m_mutex;
  std::unordered_set<std::string> m_folders;
};

}  // namespace wyn
