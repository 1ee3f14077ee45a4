// wyn-publish: builds the update server's run_dest/ tree from a client tree.
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "state/ProgressText.h"
#include "tools/cli/UsageError.h"
#include "tools/publish/Publisher.h"
#include "trust/Minisign.h"
#include "trust/ReleaseStatement.h"

namespace {

constexpr const char* kFooter =
    "Writes DEST/run_dest/: each file of SOURCE gzip-compressed, VerComp.dat (the manifest), ver\n"
    "(the release text), patches from the last releases (VerPatch.dat, .wyn/patches/; the earlier\n"
    "contents are kept in DEST/.wyn-history/) and, with --sign, release.sig. Serve DEST/run_dest's\n"
    "folder over FTP, or from any web server, CDN or bucket over HTTP(S). Exit codes: 0 published (or, with --dry-run, nothing\n"
    "wrong), 1 refused or failed (the previous release is left whole), 64 a usage error, 130\n"
    "interrupted (143 for SIGTERM; nothing was published).";

// The password of an encrypted secret key: the first line of passwordFile, or asked on the
// terminal without echo.
bool ReadPassword(const std::string& passwordFile, std::string& password, std::string& why) {
  if (!passwordFile.empty()) {
    std::ifstream in(passwordFile);
    if (!in) {
      why = "cannot read the password file " + passwordFile + ": " + std::strerror(errno);
      return false;
    }
    std::getline(in, password);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return true;
  }
  const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty < 0) {
    why = "the secret key needs its password, and there is no terminal to ask on: give --password-file FILE";
    return false;
  }
  termios saved{};
  const bool quiet = ::tcgetattr(tty, &saved) == 0;
  if (quiet) {
    termios silent = saved;
    silent.c_lflag &= static_cast<tcflag_t>(~ECHO);
    ::tcsetattr(tty, TCSAFLUSH, &silent);
  }
  const char prompt[] = "Password of the secret key: ";
  (void)!::write(tty, prompt, sizeof prompt - 1);
  for (char c; ::read(tty, &c, 1) == 1 && c != '\n';) password += c;
  if (quiet) ::tcsetattr(tty, TCSAFLUSH, &saved);
  (void)!::write(tty, "\n", 1);
  ::close(tty);
  return true;
}

std::optional<wyn::minisign::SecretKey> LoadSigningKey(const std::string& keyFile, const std::string& passwordFile,
                                                       std::string& why) {
  std::ifstream in(keyFile, std::ios::binary);
  if (!in) {
    why = "cannot read the secret key " + keyFile + ": " + std::strerror(errno);
    return std::nullopt;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string password;
  if (wyn::minisign::IsEncryptedSecretKey(text) && !ReadPassword(passwordFile, password, why)) return std::nullopt;
  wyn::minisign::SecretKey key;
  if (!wyn::minisign::LoadSecretKey(text, password, key, &why)) {
    why = keyFile + ": " + why;
    return std::nullopt;
  }
  return key;
}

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
  std::string keyFile, passwordFile;
  app.add_option("--sign", keyFile, "sign the release with this minisign secret key (run_dest/release.sig)")
      ->type_name("SECRET_KEY");
  app.add_option("--expires", options.expiresDays, "the signed release statement expires after DAYS (default: never)")
      ->type_name("DAYS");
  app.add_option("--password-file", passwordFile, "read the secret key's password from FILE (else from the terminal)")
      ->type_name("FILE");
  app.add_option("--keep-patches", options.keepPatches,
                 "patches from each of the last K releases to this one (default 3; 0: none)")
      ->type_name("K");
  app.add_option("--patch-level", options.patch.level,
                 "zstd's level for patches, 1 to 19 (default " + std::to_string(wyn::publish::kDefaultPatchLevel) +
                     "; higher levels are much slower)")
      ->type_name("N");
  app.set_version_flag("--version", std::string("wyn-publish ") + WYN_VERSION);
  app.footer(kFooter);
  wyn::cli::StyleHelp(app);
  if (const int code = wyn::cli::ParseOrExplain(app, argc, argv); code != wyn::cli::kParsed) return code;
  if (keyFile.empty() && (options.expiresDays != 0 || !passwordFile.empty()))
    return wyn::cli::ExplainUsage(app, "--expires and --password-file go with --sign");
  if (options.expiresDays < 0) return wyn::cli::ExplainUsage(app, "--expires takes a number of days");
  if (options.patch.level < 1 || options.patch.level > 19) return wyn::cli::ExplainUsage(app, "--patch-level takes 1 to 19");
  if (!keyFile.empty()) {
    std::string why;
    options.signingKey = LoadSigningKey(keyFile, passwordFile, why);
    if (!options.signingKey) {
      std::fprintf(stderr, "wyn-publish: error: %s\n", why.c_str());
      return 1;
    }
  }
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
  if (report.patches > 0 || report.behindKnown) {
    if (report.patches > 0)
      std::printf("%zu patches offered (%zu made now)", report.patches, report.patchesMade);
    else
      std::printf("no patches offered (none clearly smaller than its file)");
    if (report.behindKnown) {
      // "6.1 MB: 1 patch (5.9 MB) and 1 whole file (200 KB)", each part only when there is one.
      const auto part = [](size_t count, const char* one, const char* many, uint64_t bytes) {
        return std::to_string(count) + " " + (count == 1 ? one : many) + " (" +
               wyn::SizeText(static_cast<int64_t>(bytes)) + ")";
      };
      std::string parts;
      if (report.behindPatched > 0) parts = part(report.behindPatched, "patch", "patches", report.behindPatchBytes);
      if (report.behindWhole > 0)
        parts += (parts.empty() ? "" : " and ") + part(report.behindWhole, "whole file", "whole files", report.behindWholeBytes);
      std::printf("; a player one release behind fetches %s%s%s",
                  wyn::SizeText(static_cast<int64_t>(report.behindPatchBytes + report.behindWholeBytes)).c_str(),
                  parts.empty() ? "" : ": ", parts.c_str());
    }
    std::printf("\n");
  }
  if (options.signingKey) {
    std::printf("signed with key %s: release counter %llu, %s\n",
                wyn::minisign::KeyIdText(options.signingKey->keyId).c_str(),
                static_cast<unsigned long long>(report.statement.counter),
                report.statement.expires != 0 ? ("expires " + wyn::UtcText(report.statement.expires)).c_str()
                                              : "no expiry");
  }
  // An interrupt that came while the release was being put in place did not stop it: that
  // step is never left half-way.
  if (interrupted) std::fprintf(stderr, "wyn-publish: the interrupt came after the release was put in place\n");
  return 0;
}
