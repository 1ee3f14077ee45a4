#pragma once

#include <functional>
#include <string>

#include "manifest/FileInfo.h"
#include "transfer/LocalFile.h"

namespace wyn {

// Puts in place the content that a patch makes of the installed file: the base is the file at
// entry's name itself, which must have baseDigest (the player may have changed it since it
// was recorded); the result must have the size and digest the manifest lists for entry, and
// only then replaces the file (through a temporary file, as every file is put in place;
// beforeReplacing runs just before). Memory stays bounded whatever the size: the base, the
// patch and the result are mapped files, the result written straight into its temporary file.
// False, with why, when anything about the patch is wrong; the installed file is then as it
// was.
bool ApplyPatch(const FileInfo& entry, const std::string& baseDigest, const LocalFile& patch,
                const std::function<void()>& beforeReplacing, std::string& why);

}  // namespace wyn
