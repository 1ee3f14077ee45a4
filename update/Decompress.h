// Unpacking a fetched file into place: gzip (or plain) staging data, checked as it unpacks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/GzipFormat.h"
#include "transfer/LocalFile.h"

namespace wyn {

constexpr const char* kStagingFile = "_TempData";

// What a decompressed file must be before it replaces its target.
struct UnpackRules {
  const char* digest = nullptr;  // when set: the MD5 text the unpacked bytes must have
  bool programs = false;         // a new target that starts as a program (ELF, "#!") becomes executable
  std::string* failure = nullptr;  // when set: receives why the unpacking failed, in words
  bool* targetWritable = nullptr;  // when set: becomes false when the target could not be written
  int64_t maxBytes = -1;  // when not -1: a file that unpacks to more is refused as it unpacks
  const char* shownAs = nullptr;  // when set: how messages name what was unpacked (else the target)
  bool clearReadOnly = false;  // the target's read-only attribute is cleared before anything is read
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

// Reads a gzip file (or a plain one) line by line as it unpacks, never whole: onLine gets
// each line without its line end (a line longer than maxLine is passed over), and may stop
// the reading by returning false. False (with why) when the source cannot be read, is damaged
// or cut short, or unpacks to more than maxBytes.
bool ReadGzipLines(const LocalFile& source, int64_t maxBytes, size_t maxLine,
                   const std::function<bool(std::string_view line)>& onLine, std::string* why = nullptr);

// The unpacked bytes of a small gzip (or plain) file, whole in memory: held to rules.maxBytes,
// which a caller sets (only failure, maxBytes and shownAs are used). False, with why, as
// GunzipFile fails.
bool GunzipToText(const std::string& source, std::string& text, const UnpackRules& rules);

// The decompression proper.
bool GunzipFile(const std::string& source, const std::string& target, const UnpackRules& rules = {});
bool GunzipFile(const LocalFile& source, const std::string& target, const UnpackRules& rules = {});

// Whether the bytes of a file may already be the whole of a file of size unpacked bytes: gzip
// data whose trailer names that size (modulo 2^32, as gzip keeps it), or other data of exactly
// that size. A hint that costs two small reads; the unpacking and the digest decide.
bool MayHoldWholeFile(const LocalFile& file, int64_t size);

// True when the first bytes of a file mark it as a program: the ELF magic or "#!".
bool StartsAsProgram(const std::string& head);

// Clears the read-only attribute of the staging file left by an earlier run.
void PrepareStagingFile();

}  // namespace wyn
