#pragma once

#include <functional>
#include <string>

#include "update/LocalFile.h"

namespace wyn {

constexpr const char* kStagingFile = "_TempData";

// What a decompressed file must be before it replaces its target.
struct UnpackRules {
  const char* digest = nullptr;  // when set: the MD5 text the unpacked bytes must have
  bool programs = false;         // a new target that starts as a program (ELF, "#!") becomes executable
  std::string* failure = nullptr;  // when set: receives why the unpacking failed, in words
  bool* targetWritable = nullptr;  // when set: becomes false when the target could not be written
  // When set: called once the unpacked file is whole and right, just before it replaces its
  // target (a record of what is about to be put in place goes first).
  std::function<void()> beforeReplacing;
};

// Decompresses a gzip file (or copies a plain one, as zlib reads it) into target, after
// clearing the target's read-only attribute. 1 on success; 0 when the source cannot be
// opened, its data are corrupt or cut short, the target cannot be written completely, or
// the unpacked bytes break the rules. The target is replaced only by complete data: after a
// failure it is as it was.
int DecompressFile(const std::string& source, const std::string& target, const UnpackRules& rules = {});
// The same from an open file, read from its start.
int DecompressFile(const LocalFile& source, const std::string& target, const UnpackRules& rules = {});

// The decompression proper.
bool GunzipFile(const std::string& source, const std::string& target, const UnpackRules& rules = {});
bool GunzipFile(const LocalFile& source, const std::string& target, const UnpackRules& rules = {});

// True when the first bytes of a file mark it as a program: the ELF magic or "#!".
bool StartsAsProgram(const std::string& head);

// Clears the read-only attribute of the staging file left by an earlier run.
void PrepareStagingFile();

}  // namespace wyn
