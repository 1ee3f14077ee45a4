// What the download is to fetch: the fetch plan the version check makes, an item a file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "delta/PatchIndex.h"
#include "manifest/FileInfo.h"
#include "transfer/EntryProgress.h"

namespace wyn {

// One file of the fetch list with all the download needs of it, made once when the version
// check has the server's manifest and its patch index, and handed on to the download.
struct FetchItem {
  FileInfo entry;                 // what the server's manifest lists
  std::string baseDigest;         // the content installed now, a patch's starting point (empty: none)
  std::optional<PatchInfo> patch;  // the patch the server offers from that content
  std::string keptPart;           // the name of its kept part below .wyn/partial/ (a large file's)
  EntryProgress progress;         // its share of the progress shown
};

using FetchPlan = std::vector<FetchItem>;

}  // namespace wyn
