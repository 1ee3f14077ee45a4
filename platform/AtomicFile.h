#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace wyn {

// Writes a file so that it is never seen cut: the bytes go to a temporary file on the same
// file system, which is renamed over the target only by Commit(). A process killed at any
// moment leaves either the old or the new file. Without Commit() the temporary file is removed.
//
// The temporary file lies in the staging directory when one is set and it is on the target's
// file system, else beside the target under a short name of its own (".wyn-tmp-" and eight
// characters), so a target whose name is as long as the file system allows can still be written.
// The rename replaces the target itself: a symbolic link in the target's place is replaced,
// never written through.
//
// The new file keeps the old target's permissions, with the owner's write bit set (the
// launcher's "read-only" repair); a new target gets the default permissions (the umask's),
// plus the execute bits where it may be read when MarkExecutable() was called.
class AtomicFile {
 public:
  explicit AtomicFile(std::string target);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  bool IsOpen() const { return m_fd >= 0; }
  // The temporary file's descriptor, for writing past Write (a copy in the kernel, a mapping);
  // what Write holds is written first. -1 when the file is not open.
  int Descriptor();
  // Appends bytes; they reach the file in large writes. False once a write failed.
  bool Write(std::string_view bytes);
  // A new target becomes a program (an existing target keeps its mode).
  void MarkExecutable() { m_executable = true; }
  // Clears the "read-only" attribute of the target as it stood when this was made (as
  // ClearReadOnly does, without looking at the target again); false when it could not be.
  bool ClearTargetReadOnly();
  // Flushes, closes and renames into place. False (and nothing replaced) on any error,
  // including an earlier failed write.
  bool Commit();
  void Discard();

 private:
  bool Flush();
  void Failed();  // a write failed: remembered with its errno

  std::string m_target;
  std::string m_tempPath;
  int m_fd = -1;
  std::string m_buffer;  // written bytes not yet in the file
  bool m_failed = false;
  int m_error = 0;
  bool m_hadTarget = false;
  unsigned m_targetMode = 0;  // the target's mode, when m_hadTarget
  bool m_executable = false;
};

// Where AtomicFile puts its temporary files from now on; empty: beside each target.
void SetStagingDirectory(const std::string& directory);
// The process is ending: no AtomicFile opens from now on (none is left half-made anywhere).
// A process that goes on after its end was handled (a test's exit handler) opens them again.
void CloseTemporaryFiles();
void ReopenTemporaryFiles();
std::string StagingDirectory();

bool WriteFileAtomically(const std::string& target, std::string_view bytes);
bool CopyFileAtomically(const std::string& source, const std::string& target);

// Creates path afresh for writing: whatever stood there (a file, or a link to one elsewhere)
// is removed first and never written through. nullptr when it cannot be created.
FILE* CreateFreshFile(const std::string& path);

// Opens path for reading and writing, to be written from its start: a plain file with no other
// name is used again (no new file for the file system to find room for) and keeps its bytes
// until they are written over or cut off; anything else there (a link, a file with a second
// name elsewhere) is replaced as CreateFreshFile does. A descriptor, or -1.
int OpenForRewrite(const std::string& path);

// Clears the "read-only" attribute (the owner's write bit) of an existing file; false when the
// file does not exist, is a symbolic link (never changed through) or cannot be changed.
bool ClearReadOnly(const std::string& path);

bool FileExists(const std::string& path);

}  // namespace wyn
