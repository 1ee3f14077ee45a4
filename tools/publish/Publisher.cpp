// A publish: its three steps in turn, and what a publish that does not end leaves of the history.
#include "tools/publish/Publisher.h"

#include <zlib.h>

#include "tools/publish/PublishSteps.h"

namespace wyn::publish {

const std::atomic<bool>& Cancelled(const PublishOptions& options) {
  static const std::atomic<bool> notCancelled{false};
  return options.cancel != nullptr ? *options.cancel : notCancelled;
}

// The whole of a gzip file (or of a plain one), read in memory; empty when it cannot be read.
std::string GunzipWhole(const std::filesystem::path& path) {
  gzFile in = gzopen(path.c_str(), "rb");
  if (in == nullptr) return {};
  std::string text;
  char buffer[65536];
  for (int n; (n = gzread(in, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  gzclose(in);
  return text;
}

bool EnsureDirectory(const std::filesystem::path& folder) {
  std::error_code ec;
  if (folder.empty()) return true;
  std::filesystem::create_directories(folder, ec);
  return std::filesystem::is_directory(folder, ec);
}

std::string GzipBytes(const std::string& bytes) {
  z_stream stream{};
  deflateInit2(&stream, kLevel, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

PublishReport Publish(const PublishOptions& options) {
  PublishReport report;
  std::optional<PublishWork> plan = PlanPublish(options, report);
  if (!plan) return report;
  PublishHistory history(plan->dest);
  // The contents this publish adds to the history go again when it does not end.
  bool contentsAdded = false;
  struct ContentsOfAnUnfinishedPublish {
    PublishHistory& history;
    const bool& added;
    const PublishReport& report;
    ~ContentsOfAnUnfinishedPublish() {
      if (added && (!report.ok() || report.cancelled)) history.KeepNamedContents();
    }
  } unfinished{history, contentsAdded, report};
  const std::optional<StagedRelease> staged = StageRelease(*plan, options, history, contentsAdded, report);
  if (!staged) return report;
  CommitRelease(*plan, *staged, options, history, report);
  return report;
}

}  // namespace wyn::publish
