#pragma once

#include <string>
#include <string_view>

namespace wyn {

// Names in the server's manifest decide where files are written. Why the launcher will not
// apply an entry of this name, or nullptr when it may:
// - it leaves the installation directory: empty, absolute, a drive prefix, or a ".." segment
//   ('\' counts as a separator too, as it does on Windows);
// - it holds a control character, which the transfer cannot carry;
// - it has an empty or "." segment ("a//b", "./x", "."), so one file would have two names;
// - it names one of the launcher's own files or folders at the top of the installation.
const char* EntryNameProblem(const std::string& name);

inline bool IsSafeEntryName(const std::string& name) { return EntryNameProblem(name) == nullptr; }

// The launcher's own files and folders at the top of the installation (its state, its log,
// its staging file, its working copy, its own folder). The launcher itself ("wyn") and
// Update.cfg are not among them: a publisher may ship a new launcher or a new server list.
bool IsOwnFileName(std::string_view topLevelName);

}  // namespace wyn
