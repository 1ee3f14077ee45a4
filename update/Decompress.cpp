// Unpacking a fetched file into place: gzip (or plain) staging data, checked as it unpacks.
#include "update/Decompress.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <memory>
#include <string_view>

#include "manifest/Md5.h"
#include "platform/AtomicFile.h"

namespace wyn {

namespace {
constexpr unsigned kBlock = 32768;
constexpr size_t kHeadSize = 4;  // enough to tell a program
}  // namespace

bool StartsAsProgram(const std::string& head) {
  return head.compare(0, 4, "\x7f" "ELF") == 0 || head.compare(0, 2, "#!") == 0;
}

namespace {

bool Fail(const UnpackRules& rules, std::string why) {
  if (rules.failure != nullptr) *rules.failure = std::move(why);
  return false;
}

bool FailWriting(const UnpackRules& rules, const std::string& target, int error) {
  if (rules.targetWritable != nullptr) *rules.targetWritable = false;
  return Fail(rules, "cannot write " + target + ": " + std::strerror(error));
}

// zlib's words for a stream it was handed by descriptor start with "<fd:N>: ", which says
// nothing to a reader: the file is named instead.
std::string ZlibWords(const std::string& text) {
  if (text.compare(0, 4, "<fd:") == 0) {
    const size_t end = text.find(": ");
    if (end != std::string::npos) return text.substr(end + 2);
  }
  return text;
}

}  // namespace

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

// The source for zlib to read from its start; nullptr (the failure said) when it cannot be.
gzFile OpenFromStart(const LocalFile& source, const UnpackRules& rules) {
  // zlib closes the descriptor it is given: it gets one of its own.
  const int fd = ::fcntl(source.fd, F_DUPFD_CLOEXEC, 0);
  gzFile in = fd >= 0 && ::lseek(fd, 0, SEEK_SET) == 0 ? gzdopen(fd, "rb") : nullptr;
  if (in == nullptr) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    Fail(rules, "cannot read " + source.name + ": " + std::strerror(error));
  }
  return in;
}

}  // namespace

bool GunzipFile(const LocalFile& source, const std::string& target, const UnpackRules& rules) {
  gzFile in = OpenFromStart(source, rules);
  if (in == nullptr) return false;
  gzbuffer(in, 128 * 1024);
  AtomicFile out(target);
  if (!out.IsOpen()) {
    const int error = errno;
    gzclose(in);
    return FailWriting(rules, target, error);
  }
  int writeError = 0;
  auto buffer = std::make_unique<char[]>(kBlock);
  Md5 md5;
  std::string head;
  int64_t unpacked = 0;
  bool tooLarge = false;
  bool ok = out.IsOpen();
  while (ok) {
    const int n = gzread(in, buffer.get(), kBlock);
    if (n < 0) {
      ok = false;
    } else if (rules.maxBytes >= 0 && (unpacked += n) > rules.maxBytes) {
      // A bomb stops here: nothing beyond the bound is written or read on.
      tooLarge = true;
      break;
    } else if (n > 0) {
      const std::string_view bytes(buffer.get(), static_cast<size_t>(n));
      if (head.size() < kHeadSize) head.append(bytes.substr(0, kHeadSize - head.size()));
      // The digest is taken on the way through: the file is never read a second time.
      if (rules.digest != nullptr) md5.Update(bytes.data(), bytes.size());
      ok = out.Write(bytes);
      if (!ok) writeError = errno;
    }
    if (gzeof(in)) break;
    if (n == 0) {
      // No data and no end: zlib met a cut-off stream or an error.
      ok = false;
    }
  }
  int errnum = Z_OK;
  const std::string zlibText = gzerror(in, &errnum);
  if (gzclose(in) != Z_OK) ok = false;  // a stream that ends in the middle
  if (writeError != 0) return FailWriting(rules, target, writeError);
  if (tooLarge)
    return Fail(rules, "the unpacked " + (rules.shownAs != nullptr ? std::string(rules.shownAs) : target) +
                           " is larger than the " + std::to_string(rules.maxBytes) + " bytes it can be");
  // Corrupt data, or a stream cut short (Z_BUF_ERROR).
  if (!ok || errnum != Z_OK)
    return Fail(rules, (rules.shownAs != nullptr ? std::string(rules.shownAs) : source.name) + " is damaged (" +
                           (zlibText.empty() ? "cut short" : ZlibWords(zlibText)) + ")");
  if (rules.digest != nullptr && md5.HexText() != rules.digest)
    return Fail(rules, "the unpacked " + target + " is not what the server's manifest lists");
  if (rules.programs && StartsAsProgram(head)) out.MarkExecutable();
  if (rules.beforeReplacing) rules.beforeReplacing();
  if (!out.Commit()) return FailWriting(rules, target, errno);
  return true;
}

bool ReadGzipLines(const LocalFile& source, int64_t maxBytes, size_t maxLine,
                   const std::function<bool(std::string_view line)>& onLine, std::string* why) {
  UnpackRules rules;
  rules.failure = why;
  gzFile in = OpenFromStart(source, rules);
  if (in == nullptr) return false;
  auto buffer = std::make_unique<char[]>(kBlock);
  std::string line;
  bool skipping = false;  // in a line longer than maxLine
  bool stopped = false;
  int64_t unpacked = 0;
  bool ok = true;
  while (ok && !stopped) {
    const int n = gzread(in, buffer.get(), kBlock);
    if (n < 0) {
      ok = false;
      break;
    }
    if ((unpacked += n) > maxBytes) {
      gzclose(in);
      return Fail(rules, "the unpacked " + source.name + " is larger than the " + std::to_string(maxBytes) +
                             " bytes it can be");
    }
    for (std::string_view bytes(buffer.get(), static_cast<size_t>(n)); !bytes.empty() && !stopped;) {
      const size_t end = bytes.find('\n');
      const std::string_view piece = bytes.substr(0, end);
      if (!skipping) line.append(piece.substr(0, maxLine + 1 - std::min(line.size(), maxLine + 1)));
      skipping = skipping || line.size() > maxLine;
      bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
      if (end == std::string_view::npos) break;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!skipping) stopped = !onLine(line);
      line.clear();
      skipping = false;
    }
    if (gzeof(in)) break;
    if (n == 0) ok = false;
  }
  if (ok && !stopped && !skipping && !line.empty()) {
    if (line.back() == '\r') line.pop_back();
    onLine(line);
  }
  int errnum = Z_OK;
  const std::string zlibText = gzerror(in, &errnum);
  if (gzclose(in) != Z_OK && !stopped) ok = false;
  if (!stopped && (!ok || errnum != Z_OK))
    return Fail(rules, source.name + " is damaged (" + (zlibText.empty() ? "cut short" : ZlibWords(zlibText)) + ")");
  return true;
}

int DecompressFile(const std::string& source, const std::string& target, const UnpackRules& rules) {
  ClearReadOnly(target);
  return GunzipFile(source, target, rules) ? 1 : 0;
}

int DecompressFile(const LocalFile& source, const std::string& target, const UnpackRules& rules) {
  ClearReadOnly(target);
  return GunzipFile(source, target, rules) ? 1 : 0;
}

void PrepareStagingFile() { ClearReadOnly(kStagingFile); }

}  // namespace wyn
