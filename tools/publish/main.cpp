// wyn-publish: builds the update server's run_dest/ tree from a client tree.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "tools/cli/UsageError.h"
#include "tools/publish/Publisher.h"

namespace {

constexpr const char* kFooter =
    "Writes DEST/run_dest/: each file of SOURCE gzip-compressed, VerComp.dat (the manifest) and ver\n"
    "(the release text). Serve DEST over FTP. Exit codes: 0 published (or, with --dry-run, nothing\n"
    "wrong), 1 refused or failed (the previous release is left whole), 2 a usage error.";

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Publishes a release of the game client for the launcher's update servers.", "wyn-publish"};
  wyn::publish::PublishOptions options;
  app.add_option("SOURCE", options.sourceDir, "the complete client as players should have it")->required();
  app.add_option("DEST", options.destDir, "the update server's folder (run_dest/ is written in it)")->required();
  app.add_option("--release", options.release, "the release text clients compare (one line)")->required();
  app.add_option("--seed-manifest", options.seedManifest,
                 "also write the plain manifest to FILE: ship it as VerInfo.rec with a fresh installation");
  app.add_flag("-n,--dry-run", options.dryRun, "say what would change, change nothing");
  app.add_flag("--force", options.force, "publish even an empty SOURCE, or one that removes most published files");
  app.add_flag("--follow-links", options.followLinks, "publish symbolic links to files of SOURCE as copies");
  app.set_version_flag("--version", std::string("wyn-publish ") + WYN_VERSION);
  app.footer(kFooter);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return wyn::cli::ReportUsageError(app, e);
  }
  if (isatty(STDERR_FILENO) && !options.dryRun) {
    options.progress = [](size_t, size_t, uint64_t bytes, uint64_t bytesTotal) {
      std::fprintf(stderr, "\rcompressing: %llu / %llu MiB", static_cast<unsigned long long>(bytes >> 20),
                   static_cast<unsigned long long>(bytesTotal >> 20));
      std::fflush(stderr);
    };
  }

  const wyn::publish::PublishReport report = wyn::publish::Publish(options);
  if (options.progress) std::fputs("\r\033[K", stderr);
  for (const std::string& w : report.warnings) std::fprintf(stderr, "wyn-publish: warning: %s\n", w.c_str());
  for (const std::string& e : report.errors) std::fprintf(stderr, "wyn-publish: error: %s\n", e.c_str());
  if (!report.ok()) return 1;
  if (options.dryRun) {
    for (const std::string& change : report.changes) std::printf("%s\n", change.c_str());
    std::printf("would publish %zu files as release \"%s\": %zu to compress, %zu unchanged, %zu to remove\n",
                report.files, options.release.c_str(), report.compressed, report.reused, report.removed);
    return 0;
  }
  std::printf("published %zu files (%llu bytes) as release \"%s\" into %s/run_dest: %zu compressed, "
              "%zu unchanged, %zu removed\n",
              report.files, static_cast<unsigned long long>(report.sourceBytes), options.release.c_str(),
              options.destDir.c_str(), report.compressed, report.reused, report.removed);
  return 0;
}
