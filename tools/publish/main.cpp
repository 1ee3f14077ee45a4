// wyn-publish: builds the update server's run_dest/ tree from a client tree.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tools/publish/Publisher.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: wyn-publish SOURCE_DIR DEST_DIR --version TEXT [--seed-manifest FILE]\n"
               "  Writes DEST_DIR/run_dest/: each file of SOURCE_DIR gzip-compressed, VerComp.dat\n"
               "  (the manifest) and ver (the version text). --seed-manifest also writes the plain\n"
               "  manifest to FILE, the VerInfo.rec of a fresh installation.\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  wyn::publish::PublishOptions options;
  std::string positional[2];
  int count = 0;
  bool haveVersion = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--version" && i + 1 < argc) {
      options.version = argv[++i];
      haveVersion = true;
    } else if (arg == "--seed-manifest" && i + 1 < argc) {
      options.seedManifest = argv[++i];
    } else if (arg == "-h" || arg == "--help") {
      Usage();
      return 0;
    } else if (!arg.empty() && arg[0] != '-' && count < 2) {
      positional[count++] = arg;
    } else {
      return Usage();
    }
  }
  if (count != 2 || !haveVersion) return Usage();
  if (options.version.find_first_of("\r\n") != std::string::npos) {
    std::fprintf(stderr, "wyn-publish: the version text must be one line\n");
    return 2;
  }
  options.sourceDir = positional[0];
  options.destDir = positional[1];
  if (isatty(STDERR_FILENO)) {
    options.progress = [](size_t files, size_t total, uint64_t bytes, uint64_t bytesTotal) {
      std::fprintf(stderr, "\r%zu / %zu files, %llu / %llu MiB", files, total,
                   static_cast<unsigned long long>(bytes >> 20),
                   static_cast<unsigned long long>(bytesTotal >> 20));
      std::fflush(stderr);
    };
  }

  const wyn::publish::PublishReport report = wyn::publish::Publish(options);
  if (options.progress) std::fputc('\n', stderr);
  for (const std::string& w : report.warnings) std::fprintf(stderr, "wyn-publish: warning: %s\n", w.c_str());
  for (const std::string& e : report.errors) std::fprintf(stderr, "wyn-publish: error: %s\n", e.c_str());
  if (!report.ok()) return 1;
  std::printf("published %zu files (%llu bytes) as version \"%s\" into %s/run_dest: %zu compressed, "
              "%zu unchanged, %zu removed\n",
              report.files, static_cast<unsigned long long>(report.sourceBytes), options.version.c_str(),
              options.destDir.c_str(), report.compressed, report.reused, report.removed);
  return 0;
}
