#pragma once

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <string>

#include "manifest/Md5.h"
#include "tools/publish/CoreBudget.h"

namespace wyn::publish {

// Files at least this large are compressed in blocks on every core.
constexpr size_t kBlockGzipFrom = 8u << 20;

// The gzip of data on several threads, as pigz makes it: the data are cut in blocks of 1 MiB,
// each deflated on its own with the 32 KiB before it as its dictionary (so it finds the
// matches a single stream would, less those reaching further back), and the blocks are
// joined in order into one gzip member, which every gzip reader unpacks as one stream. The
// same data make the same bytes whatever the number of threads. The MD5 of data is worked out
// on the way into md5. Each block is deflated holding a core of budget, when one is given.
// False (error set) when out cannot be written; false without an error once stop is set.
bool GzipInBlocks(const char* data, size_t size, int level, unsigned threads, std::FILE* out, Md5& md5,
                  std::string& error, const std::atomic<bool>& stop, CoreBudget* budget = nullptr);

}  // namespace wyn::publish
