#include "update/Decompress.h"

#include <zlib.h>

#include <memory>
#include <string_view>

#include "platform/AtomicFile.h"

namespace wyn {

namespace {
constexpr unsigned kBlock = 32768;
}

bool GunzipFile(const std::string& source, const std::string& target) {
  gzFile in = gzopen(source.c_str(), "rb");
  if (in == nullptr) return false;
  gzbuffer(in, 128 * 1024);
  AtomicFile out(target);
  auto buffer = std::make_unique<char[]>(kBlock);
  bool ok = out.IsOpen();
  while (ok) {
    const int n = gzread(in, buffer.get(), kBlock);
    if (n < 0) {
      ok = false;
    } else if (n > 0) {
      ok = out.Write(std::string_view(buffer.get(), static_cast<size_t>(n)));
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
  return ok && out.Commit();
}

int DecompressFile(const std::string& source, const std::string& target) {
  ClearReadOnly(target);
  return GunzipFile(source, target) ? 1 : 0;
}

void PrepareStagingFile() { ClearReadOnly(kStagingFile); }

}  // namespace wyn
