#include "update/Decompress.h"

#include <zlib.h>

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

bool GunzipFile(const std::string& source, const std::string& target, const UnpackRules& rules) {
  gzFile in = gzopen(source.c_str(), "rb");
  if (in == nullptr) return false;
  gzbuffer(in, 128 * 1024);
  AtomicFile out(target);
  auto buffer = std::make_unique<char[]>(kBlock);
  Md5 md5;
  std::string head;
  bool ok = out.IsOpen();
  while (ok) {
    const int n = gzread(in, buffer.get(), kBlock);
    if (n < 0) {
      ok = false;
    } else if (n > 0) {
      const std::string_view bytes(buffer.get(), static_cast<size_t>(n));
      if (head.size() < kHeadSize) head.append(bytes.substr(0, kHeadSize - head.size()));
      // The digest is taken on the way through: the file is never read a second time.
      if (rules.digest != nullptr) md5.Update(bytes.data(), bytes.size());
      ok = out.Write(bytes);
    }
    if (gzeof(in)) break;
    if (n == 0) {
      // No data and no end: zlib met a cut-off stream or an error.
      ok = false;
    }
  }
  int errnum = Z_OK;
  gzerror(in, &errnum);
  if (errnum != Z_OK) ok = false;  // corrupt data, or a stream cut short (Z_BUF_ERROR)
  if (gzclose(in) != Z_OK) ok = false;
  if (ok && rules.digest != nullptr && md5.HexText() != rules.digest) ok = false;
  if (rules.programs && StartsAsProgram(head)) out.MarkExecutable();
  return ok && out.Commit();
}

int DecompressFile(const std::string& source, const std::string& target, const UnpackRules& rules) {
  ClearReadOnly(target);
  return GunzipFile(source, target, rules) ? 1 : 0;
}

void PrepareStagingFile() { ClearReadOnly(kStagingFile); }

}  // namespace wyn
