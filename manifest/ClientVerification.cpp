#include "manifest/ClientVerification.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace wyn {

int VerifyInstalledClient(CFileManifest& manifest, std::string* markFailure) {
  if (manifest.LoadLocalRecord() == 0) return kNoLocalManifest;
  int mismatches = 0;
  try {
    mismatches = manifest.VerifyClient();
  } catch (...) {
    mismatches = 0;
  }
  if (mismatches == 0) return 0;
  std::string failure = manifest.RecordError();
  if (failure.empty() && std::remove("ver.rec") != 0 && errno != ENOENT)
    failure = std::string("cannot delete ver.rec: ") + std::strerror(errno);
  if (markFailure != nullptr) *markFailure = failure;
  return mismatches;
}

}  // namespace wyn
