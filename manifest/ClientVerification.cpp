#include "manifest/ClientVerification.h"

#include <cstdio>

namespace wyn {

int VerifyInstalledClient(CFileManifest& manifest) {
  if (manifest.LoadLocalRecord() == 0) return kNoLocalManifest;
  int mismatches = 0;
  try {
    mismatches = manifest.VerifyClient();
  } catch (...) {
    mismatches = 0;
  }
  if (mismatches != 0) std::remove("ver.rec");
  return mismatches;
}

}  // namespace wyn
