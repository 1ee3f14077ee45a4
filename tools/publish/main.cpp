// wyn-publish: builds the update server's run_dest/ tree from a client tree.
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "state/ProgressText.h"
#include "tools/cli/UsageError.h"
#include "tools/publish/Publisher.h"

namespace {

constexpr const char* kFooter =
    "Writes DEST/run_dest/: each file of SOURCE gzip-compressed, VerComp.dat (the manifest) and ver\n"
    "(the release text). Serve DEST over FTP. Exit codes: 0 published (or, with --dry-run, nothing\n"
    "wrong), 1 refused or failed (the previous release is left whole), 64 a usage error, 130\n"
    "interrupted (143 for SIGTERM; nothing was published).";

std::atomic<bool> interrupted{false};
std::atomic<int> interruptSignal{0};

// Ctrl-C and SIGTERM stop the publish before anything of the new release is put in place;
// what it staged is removed.
void WatchForInterrupts() {
  static sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before any other thread exists
  std::thread([] {
    int signal = 0;
    if (sigwait(&signals, &signal) != 0) return;
    interruptSignal = signal;
    interrupted = true;
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Publishes a release of the game client for the launcher's update servers.", "wyn-publish"};
  wyn::publish::PublishOptions options;
  app.add_option("SOURCE", options.sourceDir, "the complete client as players should have it")->required()->type_name("");
  app.add_option("DEST", options.destDir, "the update server's folder (run_dest/ is written in it)")->required()->type_name("");
  app.add_option("--release", options.release, "the release text clients compare (one line)")->required()->type_name("TEXT");
  app.add_option("--seed-manifest", options.seedManifest, "also write the plain manifest to FILE (a fresh installation's VerInfo.rec)")
      ->type_name("FILE");
  app.add_flag("-n,--dry-run", options.dryRun, "say what would change, change nothing");
  app.add_flag("--force", options.force, "publish even an empty SOURCE, the removal of most files, or new content under the release text served");
  app.add_flag("--follow-links", options.followLinks, "publish symbolic links to files of SOURCE as copies");
  app.set_version_flag("--version", std::string("wyn-publish ") + WYN_VERSION);
  app.footer(kFooter);
  wyn::cli::StyleHelp(app);
  if (const int code = wyn::cli::ParseOrExplain(app, argc, argv); code != wyn::cli::kParsed) return code;
  WatchForInterrupts();
  options.cancel = &interrupted;
  if (isatty(STDERR_FILENO) && !options.dryRun) {
    options.progress = [](size_t, size_t, uint64_t bytes, uint64_t bytesTotal) {
      std::fprintf(stderr, "\rcompressing: %s of %s\033[K", wyn::SizeText(static_cast<int64_t>(bytes)).c_str(),
                   wyn::SizeText(static_cast<int64_t>(bytesTotal)).c_str());
      std::fflush(stderr);
    };
  }

  const wyn::publish::PublishReport report = wyn::publish::Publish(options);
  if (options.progress) std::fputs("\r\033[K", stderr);
  for (const std::string& w : report.warnings) std::fprintf(stderr, "wyn-publish: warning: %s\n", w.c_str());
  for (const std::string& e : report.errors) std::fprintf(stderr, "wyn-publish: error: %s\n", e.c_str());
  if (report.cancelled) {
    std::fprintf(stderr, "wyn-publish: interrupted: nothing was published (the release served before is whole)\n");
    return 128 + interruptSignal;
  }
  if (!report.ok()) return 1;
  if (options.dryRun) {
    for (const std::string& change : report.changes) std::printf("%s\n", change.c_str());
    std::printf("would publish %zu files as release \"%s\": %zu to compress, %zu unchanged, %zu to remove\n",
                report.files, options.release.c_str(), report.compressed, report.reused, report.removed);
    return 0;
  }
  std::printf("published %zu files (%s) as release \"%s\" into %s/run_dest: %zu compressed, "
              "%zu unchanged, %zu removed\n",
              report.files, wyn::SizeText(static_cast<int64_t>(report.sourceBytes)).c_str(), options.release.c_str(),
              options.destDir.c_str(), report.compressed, report.reused, report.removed);
  // An interrupt that came while the release was being put in place did not stop it: that
  // step is never left half-way.
  if (interrupted) std::fprintf(stderr, "wyn-publish: the interrupt came after the release was put in place\n");
  return 0;
}
