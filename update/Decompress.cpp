// Unpacking a fetched file into place: gzip (or plain) staging data, checked as it unpacks.
#include "update/Decompress.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <memory>
#include <string_view>

#include "manifest/Md5.h"
#include "platform/AtomicFile.h"
#include "update/GzipSource.h"

namespace wyn {

namespace {
// Unpacked bytes asked of GzipSource per Read; Unpack and ReadGzipLines each allocate a buffer of
// this size on the heap.
constexpr unsigned kBlock = 32768;
constexpr size_t kHeadSize = 4;  // enough to tell a program
}  // namespace

// std::string::compare compares only what the string holds, so a head shorter than four bytes
// never matches the ELF magic, while a two-byte "#!" still matches the script test.
bool StartsAsProgram(const std::string& head) {
  return head.compare(0, 4, "\x7f" "ELF") == 0 || head.compare(0, 2, "#!") == 0;
}

namespace {

// Always false, so callers can write return Fail(...); the reason is kept only when the caller
// gave a place for it.
bool Fail(const UnpackRules& rules, std::string why) {
  if (rules.failure != nullptr) *rules.failure = std::move(why);
  return false;
}

// Also lowers targetWritable, which tells the caller the fault is on the target's side, not in the
// source.
bool FailWriting(const UnpackRules& rules, const std::string& target, int error) {
  if (rules.targetWritable != nullptr) *rules.targetWritable = false;
  return Fail(rules, "cannot write " + target + ": " + std::strerror(error));
}

}  // namespace

// The LocalFile only borrows fd: it is closed here whatever the unpacking returned.
bool GunzipFile(const std::string& source, const std::string& target, const UnpackRules& rules) {
  const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(rules, "cannot read " + source + ": " + std::strerror(errno));
  LocalFile file;
  file.fd = fd;
  file.name = source;
  const bool ok = GunzipFile(file, target, rules);
  ::close(fd);
  return ok;
}

namespace {

// Whole: Read reported the end (0). Damaged: Read returned a negative count. TooLarge: the bound
// was crossed. NotTaken: take refused a block.
enum class Unpacking { Whole, Damaged, TooLarge, NotTaken };

// The unpacked bytes of source handed to take block by block, never more than maxBytes (when
// not -1): a bomb stops at its bound, nothing beyond it read on.
Unpacking Unpack(GzipSource& in, int64_t maxBytes, const std::function<bool(std::string_view)>& take) {
  auto buffer = std::make_unique<char[]>(kBlock);
  int64_t unpacked = 0;
  for (;;) {
    const int64_t n = in.Read(buffer.get(), kBlock);
    if (n < 0) return Unpacking::Damaged;
    if (n == 0) return Unpacking::Whole;
    // The bound is checked before take sees the block, so the block that crosses it is never
    // handed on: with maxBytes 50000, the first block (32768) is taken and the second brings the
    // total to 65536, which stops the unpacking unwritten.
    if (maxBytes >= 0 && (unpacked += n) > maxBytes) return Unpacking::TooLarge;
    if (!take(std::string_view(buffer.get(), static_cast<size_t>(n)))) return Unpacking::NotTaken;
  }
}

// Why data that did not unpack failed: larger than their bound, or damaged (corrupt data, or a
// stream cut short).
bool FailUnpacking(const UnpackRules& rules, Unpacking how, const GzipSource& in, const std::string& unpackedName,
                   const std::string& sourceName) {
  // A null or empty shownAs falls back to the file names given.
  const std::string shown = rules.shownAs != nullptr ? std::string(rules.shownAs) : std::string();
  if (how == Unpacking::TooLarge)
    return Fail(rules, "the unpacked " + (shown.empty() ? unpackedName : shown) + " is larger than the " +
                           std::to_string(rules.maxBytes) + " bytes it can be");
  // Every outcome other than TooLarge gets this message; GunzipFile's NotTaken comes only from a
  // failed write, which it reports before reaching here.
  return Fail(rules, (shown.empty() ? sourceName : shown) + " is damaged (" + in.Failure() + ")");
}

}  // namespace

bool GunzipFile(const LocalFile& source, const std::string& target, const UnpackRules& rules) {
  // A closed LocalFile has no errno of its own, so EBADF names the cause.
  if (!LocalFileIsOpen(source)) return Fail(rules, "cannot read " + source.name + ": " + std::strerror(EBADF));
  GzipSource in(source);
  // Bytes go to the AtomicFile and replace the target only at Commit, so each return before it
  // leaves the target alone.
  AtomicFile out(target);
  if (rules.clearReadOnly) out.ClearTargetReadOnly();
  if (!out.IsOpen()) return FailWriting(rules, target, errno);
  int writeError = 0;
  Md5 md5;
  std::string head;
  const Unpacking how = Unpack(in, rules.maxBytes, [&](std::string_view bytes) {
    // Collects the first kHeadSize bytes even when they arrive over more than one block.
    if (head.size() < kHeadSize) head.append(bytes.substr(0, kHeadSize - head.size()));
    // The digest is taken on the way through: the file is never read a second time.
    if (rules.digest != nullptr) md5.Update(bytes.data(), bytes.size());
    if (out.Write(bytes)) return true;
    // errno is taken at once, before later calls can change it.
    writeError = errno;
    return false;
  });
  // Checked before how: a failed write ends Unpack as NotTaken, and must be reported as a write
  // fault, not as damage.
  if (writeError != 0) return FailWriting(rules, target, writeError);
  if (how != Unpacking::Whole) return FailUnpacking(rules, how, in, target, source.name);
  // The whole unpacked stream's hex digest is compared as text with rules.digest.
  if (rules.digest != nullptr && md5.HexText() != rules.digest)
    return Fail(rules, "the unpacked " + target + " is not what the server's manifest lists");
  if (rules.programs && StartsAsProgram(head)) out.MarkExecutable();
  // Runs only once every check has passed; if Commit then fails, it has already run.
  if (rules.beforeReplacing) rules.beforeReplacing();
  if (!out.Commit()) return FailWriting(rules, target, errno);
  return true;
}

// The text is cleared first; after a failure it holds whatever was unpacked before the stop.
bool GunzipToText(const std::string& source, std::string& text, const UnpackRules& rules) {
  const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(rules, "cannot read " + source + ": " + std::strerror(errno));
  LocalFile file;
  file.fd = fd;
  file.name = source;
  GzipSource in(file);
  text.clear();
  const Unpacking how = Unpack(in, rules.maxBytes, [&](std::string_view bytes) {
    text.append(bytes);
    return true;
  });
  ::close(fd);
  if (how != Unpacking::Whole) return FailUnpacking(rules, how, in, source, source);
  return true;
}

bool ReadGzipLines(const LocalFile& source, int64_t maxBytes, size_t maxLine,
                   const std::function<bool(std::string_view line)>& onLine, std::string* why) {
  UnpackRules rules;
  rules.failure = why;
  if (!LocalFileIsOpen(source)) return Fail(rules, "cannot read " + source.name + ": " + std::strerror(EBADF));
  GzipSource in(source);
  auto buffer = std::make_unique<char[]>(kBlock);
  std::string line;
  bool skipping = false;  // in a line longer than maxLine
  bool stopped = false;
  int64_t unpacked = 0;
  bool damaged = false;
  while (!stopped) {
    const int64_t n = in.Read(buffer.get(), kBlock);
    if (n <= 0) {
      damaged = n < 0;
      break;
    }
    // The bound here is not optional: a negative maxBytes refuses any non-empty data.
    if ((unpacked += n) > maxBytes)
      return Fail(rules, "the unpacked " + source.name + " is larger than the " + std::to_string(maxBytes) +
                             " bytes it can be");
    for (std::string_view bytes(buffer.get(), static_cast<size_t>(n)); !bytes.empty() && !stopped;) {
      const size_t end = bytes.find('\n');
      const std::string_view piece = bytes.substr(0, end);
      // Appends at most enough to reach maxLine + 1 characters, one more than allowed, which is
      // what marks the line too long: with maxLine 4, a held "abc" and a piece "abcdef" gain just
      // "ab".
      if (!skipping) line.append(piece.substr(0, maxLine + 1 - std::min(line.size(), maxLine + 1)));
      skipping = skipping || line.size() > maxLine;
      // With no newline the whole block is consumed and the line goes on in the next block.
      bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
      if (end == std::string_view::npos) break;
      // The CR is stripped after the length test, so with maxLine 4 the line "abcd\r" already
      // counts as too long.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // A false from onLine ends both loops; the rest of the stream is never read, and the result
      // is still true.
      if (!skipping) stopped = !onLine(line);
      line.clear();
      skipping = false;
    }
  }
  if (damaged) return Fail(rules, source.name + " is damaged (" + in.Failure() + ")");
  // A last line without a newline is passed too (its answer no longer matters); a too-long or
  // empty last part is not.
  if (!stopped && !skipping && !line.empty()) {
    if (line.back() == '\r') line.pop_back();
    onLine(line);
  }
  return true;
}

bool MayHoldWholeFile(const LocalFile& file, int64_t size) {
  const int64_t held = LocalFileSize(file);
  unsigned char magic[2] = {};
  // Data that is not gzip, or under two bytes, may only be the file itself, byte for byte.
  if (held < 2 || LocalFileRead(file, reinterpret_cast<char*>(magic), 2, 0) != 2 || magic[0] != 0x1f || magic[1] != 0x8b)
    return held == size;
  // A gzip member ends with the CRC and the size of its data: 18 bytes of frame at the least.
  unsigned char trailer[4] = {};
  // A gzip file under 20 bytes is judged not whole without reading its trailer.
  if (held < 20 || LocalFileRead(file, reinterpret_cast<char*>(trailer), 4, held - 4) != 4) return false;
  const uint32_t named = static_cast<uint32_t>(trailer[0]) | static_cast<uint32_t>(trailer[1]) << 8 |
                         static_cast<uint32_t>(trailer[2]) << 16 | static_cast<uint32_t>(trailer[3]) << 24;
  // The trailer holds the size as a little-endian 32-bit count, so a size of 4294967297 is matched
  // by a trailer reading 1.
  return named == static_cast<uint32_t>(static_cast<uint64_t>(size));
}

namespace {
// A copy of the caller's rules with clearReadOnly forced on.
UnpackRules ClearingReadOnly(UnpackRules rules) {
  rules.clearReadOnly = true;
  return rules;
}
}  // namespace

int DecompressFile(const std::string& source, const std::string& target, const UnpackRules& rules) {
  return GunzipFile(source, target, ClearingReadOnly(rules)) ? 1 : 0;
}

int DecompressFile(const LocalFile& source, const std::string& target, const UnpackRules& rules) {
  return GunzipFile(source, target, ClearingReadOnly(rules)) ? 1 : 0;
}

void PrepareStagingFile() { ClearReadOnly(kStagingFile); }

}  // namespace wyn
