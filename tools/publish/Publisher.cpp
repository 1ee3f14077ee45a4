#include "tools/publish/Publisher.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "manifest/CFileManifest.h"
#include "manifest/FileDigest.h"
#include "manifest/Md5.h"
#include "platform/AtomicFile.h"
#include "tools/publish/PublishPlan.h"
#include "update/Decompress.h"

namespace fs = std::filesystem;

namespace wyn::publish {

namespace {

constexpr int kLevel = 6;
constexpr const char* kWorkDirLine = "run_dest";

// Compresses source into target while computing the MD5 of the source bytes.
bool GzipFileWithDigest(const std::string& source, const std::string& target, std::string& digest,
                        std::string& error) {
  const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot be read";
    return false;
  }
  AtomicFile out(target);
  if (!out.IsOpen()) {
    ::close(fd);
    error = "cannot write " + target;
    return false;
  }
  z_stream stream{};
  deflateInit2(&stream, kLevel, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  Md5 md5;
  constexpr size_t kChunk = 256 * 1024;
  auto in = std::make_unique<unsigned char[]>(kChunk);
  auto buffer = std::make_unique<unsigned char[]>(kChunk);
  bool ok = true;
  int flush = Z_NO_FLUSH;
  while (ok && flush != Z_FINISH) {
    const ssize_t n = ::read(fd, in.get(), kChunk);
    if (n < 0) {
      error = "read error";
      ok = false;
      break;
    }
    md5.Update(in.get(), static_cast<size_t>(n));
    flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
    stream.next_in = in.get();
    stream.avail_in = static_cast<uInt>(n);
    do {
      stream.next_out = buffer.get();
      stream.avail_out = kChunk;
      deflate(&stream, flush);
      const size_t produced = kChunk - stream.avail_out;
      if (!out.Write(std::string_view(reinterpret_cast<char*>(buffer.get()), produced))) {
        error = "cannot write " + target;
        ok = false;
        break;
      }
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  ::close(fd);
  if (!ok) return false;
  if (!out.Commit()) {
    error = "cannot write " + target;
    return false;
  }
  digest = md5.HexText();
  return true;
}

// The previous publish's manifest, by name.
std::map<std::string, std::string> PreviousDigests(const fs::path& runDest) {
  std::map<std::string, std::string> digests;
  const fs::path packed = runDest / kServerManifest;
  if (!fs::exists(packed)) return digests;
  const std::string plain = (runDest / ".previous-manifest").string();
  if (DecompressFile(packed.string(), plain) == 1) {
    CFileManifest::EntryList entries;
    std::string workDir;
    CFileManifest::ReadManifest(plain, entries, nullptr, workDir);
    for (const FileInfo& e : entries) digests[e.name] = e.digest;
  }
  ::unlink(plain.c_str());
  return digests;
}

struct Outcome {
  std::string digest;
  std::string error;
  bool compressed = false;
};

}  // namespace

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
  SourceScan scan = ScanSourceTree(options.sourceDir);
  report.errors = scan.errors;
  report.warnings = scan.skipped;
  if (!report.ok()) return report;

  const fs::path runDest = fs::path(options.destDir) / "run_dest";
  std::error_code ec;
  fs::create_directories(runDest, ec);
  if (ec) {
    report.errors.push_back(runDest.string() + ": " + ec.message());
    return report;
  }
  const std::map<std::string, std::string> previous = PreviousDigests(runDest);

  const std::vector<SourceFile>& files = scan.files;
  std::vector<Outcome> outcomes(files.size());
  uint64_t bytesTotal = 0;
  for (const SourceFile& f : files) bytesTotal += f.size;
  // Largest first, so the last file to finish is a small one and both cores stay busy.
  std::vector<size_t> order(files.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return files[a].size > files[b].size; });

  std::atomic<size_t> next{0}, done{0};
  std::atomic<uint64_t> bytesDone{0};
  auto work = [&] {
    for (size_t k; (k = next.fetch_add(1)) < order.size();) {
      const SourceFile& file = files[order[k]];
      Outcome& outcome = outcomes[order[k]];
      const fs::path target = runDest / file.name;
      const auto old = previous.find(file.name);
      bool reuse = false;
      if (old != previous.end() && fs::exists(target)) {
        char digest[kDigestTextSize];
        if (!GetFileDigest(file.path, digest)) {
          outcome.error = "cannot be read";
        } else if (old->second == digest) {
          outcome.digest = digest;
          reuse = true;
        }
      }
      if (!reuse && outcome.error.empty()) {
        std::error_code dirError;
        fs::create_directories(target.parent_path(), dirError);
        outcome.compressed = GzipFileWithDigest(file.path, target.string(), outcome.digest, outcome.error);
      }
      bytesDone += file.size;
      ++done;
    }
  };
  unsigned jobs = options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> workers;
  for (unsigned j = 0; j < jobs; ++j) workers.emplace_back(work);
  while (done < files.size()) {
    if (options.progress) options.progress(done, files.size(), bytesDone, bytesTotal);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  for (std::thread& t : workers) t.join();
  if (options.progress) options.progress(done, files.size(), bytesDone, bytesTotal);

  std::string manifest = std::string(kWorkDirLine) + "\r\n";
  for (size_t i = 0; i < files.size(); ++i) {
    if (!outcomes[i].error.empty()) {
      report.errors.push_back(files[i].name + ": " + outcomes[i].error);
      continue;
    }
    (outcomes[i].compressed ? report.compressed : report.reused)++;
    report.sourceBytes += files[i].size;
    manifest += files[i].name + "," + outcomes[i].digest + "," + std::to_string(files[i].size) + "\r\n";
  }
  report.files = files.size();
  if (!report.ok()) return report;

  // Files of the previous publish that are gone from the source.
  std::map<std::string, bool> current;
  for (const SourceFile& f : files) current[f.name] = true;
  for (const auto& [name, digest] : previous) {
    if (current.count(name) || !CheckPublishableName(name).empty() || name.find("..") != std::string::npos ||
        name.empty() || name[0] == '/')
      continue;
    if (fs::remove(runDest / name, ec)) ++report.removed;
  }

  if (!WriteFileAtomically((runDest / kServerManifest).string(), GzipBytes(manifest)))
    report.errors.push_back("cannot write " + (runDest / kServerManifest).string());
  if (!WriteFileAtomically((runDest / "ver").string(), GzipBytes(options.version + "\r\n")))
    report.errors.push_back("cannot write " + (runDest / "ver").string());
  if (!options.seedManifest.empty() && !WriteFileAtomically(options.seedManifest, manifest))
    report.errors.push_back("cannot write " + options.seedManifest);
  return report;
}

}  // namespace wyn::publish
