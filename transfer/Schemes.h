#pragma once

#include <cstdint>
#include <vector>

#include "transfer/SchemeUnit.h"
#include "transfer/ServerAddress.h"

namespace wyn {

// A scheme a server entry may name, and the unit that moves its bytes.
struct SchemeEntry {
  Scheme scheme;
  const char* name;      // before "://" in an entry
  const char* title;     // in messages
  uint16_t defaultPort;
  bool basePath;         // the entry may carry a base path, and is shown with its scheme (a web server's)
  const SchemeUnit& unit;
};

// Every scheme the launcher speaks; the first is the one of an entry without a scheme.
const std::vector<SchemeEntry>& SchemeTable();
const SchemeEntry& EntryOf(Scheme scheme);

}  // namespace wyn
