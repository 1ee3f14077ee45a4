#pragma once

#include <string>

namespace wyn {

// True when a file written at the relative path would stay inside the installation (the
// current directory): every directory on the way that exists already is a real directory, or a
// symbolic link that leads to one inside the installation. Directories not there yet are made
// afresh by the launcher and stay inside. The last part of the path is not looked at: a file
// put in place replaces whatever stands there, a link included, and is never written through.
bool StaysInsideInstallation(const std::string& relativePath);
// The same against the installation's real path, found once (InstallationRoot) for many files.
bool StaysInsideInstallation(const std::string& root, const std::string& relativePath);
// The real path of the installation (the current directory); empty when it cannot be found.
std::string InstallationRoot();

}  // namespace wyn
