// What the release check hands on: the release found and the fetch plan, an item a file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "delta/PatchIndex.h"
#include "manifest/FileInfo.h"
#include "transfer/EntryProgress.h"
#include "trust/ReleaseStatement.h"

namespace wyn {

// What the download made of an item.
enum class ItemOutcome {
  Open,     // not handled (yet): the pass stopped, or started over, before it
  Placed,   // its whole file was put in place and recorded
  Patched,  // made from its installed content by a patch, in place and recorded
  Skipped,  // left out: its name cannot be written here, or the server refused it
};

// One file of the fetch list with all the download needs of it, made once when the version
// check has the server's manifest and its patch index, and handed on to the download.
struct FetchItem {
  FileInfo entry;                 // what the server's manifest lists
  std::string baseDigest;         // the content installed now, a patch's starting point (empty: none)
  std::optional<PatchInfo> patch;  // the patch the server offers from that content
  std::string keptPart;           // the name of its kept part below .wyn/partial/ (a large file's)
  EntryProgress progress;         // its share of the progress shown
  ItemOutcome outcome = ItemOutcome::Open;  // set by the download, once the item is handled
};

using FetchPlan = std::vector<FetchItem>;

// What the release check found.
struct ReleaseFound {
  std::string release;  // the server's release: the first line of its ver, whole
  std::optional<ReleaseStatement> statement;  // what the publisher signed of it (with release_key or release_root)
  FetchPlan plan;       // what the installation needs of it; empty when it holds the release
};

}  // namespace wyn
