#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace wyn {

// Writes a file so that it is never seen cut: the bytes go to a temporary file beside the
// target, which is renamed over the target only by Commit(). A process killed at any moment
// leaves either the old or the new file. Without Commit() the temporary file is removed.
// The new file keeps the old target's permissions, with the owner's write bit set (the
// launcher's "read-only" repair); a new target gets the default permissions.
class AtomicFile {
 public:
  explicit AtomicFile(std::string target);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  bool IsOpen() const { return m_stream != nullptr; }
  FILE* Stream() { return m_stream; }
  bool Write(std::string_view bytes);
  // Flushes, closes and renames into place. False (and nothing replaced) on any error,
  // including an earlier failed write.
  bool Commit();
  void Discard();

 private:
  std::string m_target;
  std::string m_tempPath;
  FILE* m_stream = nullptr;
};

bool WriteFileAtomically(const std::string& target, std::string_view bytes);
bool CopyFileAtomically(const std::string& source, const std::string& target);

// Clears the "read-only" attribute (the owner's write bit) of an existing file; false when the
// file does not exist or cannot be changed.
bool ClearReadOnly(const std::string& path);

bool FileExists(const std::string& path);

}  // namespace wyn
