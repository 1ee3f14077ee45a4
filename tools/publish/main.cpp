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
#include <vector>

#include "state/ProgressText.h"
#include "tools/cli/UsageError.h"
#include "tools/publish/Publisher.h"
#include "tools/publish/ReleaseSigning.h"
#include "trust/KeyList.h"
#include "trust/Minisign.h"
#include "trust/ReleaseStatement.h"

namespace {

// The exit codes follow main's returns: an interrupt returns 128 plus the signal number, so SIGINT
// (2) gives 130 and SIGTERM (15) gives 143.
constexpr const char* kFooter =
    "Writes DEST/run_dest/: each file of SOURCE gzip-compressed, VerComp.dat (the manifest), ver\n"
    "(the release text), patches from the last releases (VerPatch.dat, VerPatches/; the earlier\n"
    "contents are kept in DEST/.wyn-history/) and, with --sign, release.sig (and release.keys with\n"
    "--key-list). Serve the folder that holds run_dest/ over FTP, or from any web server, CDN or\n"
    "bucket over HTTP(S).\n"
    "\n"
    "wyn-publish --make-key-list FILE --root-key ROOT_KEY --list-key PUBLIC_KEY... writes a list of\n"
    "release keys signed by the root key (FILE and FILE.sig), for --key-list.\n"
    "\n"
    "Exit codes: 0 published (or, with --dry-run, nothing wrong), 1 refused or failed (the\n"
    "previous release is left whole), 64 a usage error, 130 interrupted (143 for SIGTERM;\n"
    "nothing was published).";

// The password of an encrypted secret key: the first line of passwordFile, or asked on the
// terminal without echo.
bool ReadPassword(const std::string& passwordFile, std::string& password, std::string& why) {
  // Only the first line of the file counts, and a trailing '\r' is dropped, so a password file
  // saved with CRLF line endings gives the same password as one with LF.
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
  // The terminal is opened directly rather than read through stdin, so the prompt still works when
  // the standard streams are redirected; with no controlling terminal the only way left is
  // --password-file.
  const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty < 0) {
    why = "the secret key needs its password, and there is no terminal to ask on: give --password-file FILE";
    return false;
  }
  // Echo is turned off only when the terminal's settings could be read; otherwise the password is
  // typed visibly. The saved settings are restored after reading.
  termios saved{};
  const bool quiet = ::tcgetattr(tty, &saved) == 0;
  if (quiet) {
    termios silent = saved;
    silent.c_lflag &= static_cast<tcflag_t>(~ECHO);
    ::tcsetattr(tty, TCSAFLUSH, &silent);
  }
  // sizeof prompt - 1 leaves out the array's terminating NUL.
  const char prompt[] = "Password of the secret key: ";
  (void)!::write(tty, prompt, sizeof prompt - 1);
  // Reads one byte at a time until a newline, end of input or a read error. The newline is not
  // kept and no '\r' is stripped here. An error still returns true with whatever was read,
  // possibly an empty password.
  for (char c; ::read(tty, &c, 1) == 1 && c != '\n';) password += c;
  if (quiet) ::tcsetattr(tty, TCSAFLUSH, &saved);
  (void)!::write(tty, "\n", 1);
  ::close(tty);
  return true;
}

// Reads the whole key file and asks for a password only when the key is encrypted; an unencrypted
// key is loaded with an empty password. On failure why names the key file and nullopt is returned.
std::optional<wyn::minisign::SecretKey> LoadSigningKey(const std::string& keyFile, const std::string& passwordFile,
                                                       std::string& why) {
  std::ifstream in(keyFile, std::ios::binary);
  if (!in) {
    why = "cannot read the secret key " + keyFile + ": " + std::strerror(errno);
    return std::nullopt;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string password;
  // The && short-circuits, so ReadPassword is called, and the prompt shown, only for an encrypted
  // key.
  if (wyn::minisign::IsEncryptedSecretKey(text) && !ReadPassword(passwordFile, password, why)) return std::nullopt;
  wyn::minisign::SecretKey key;
  if (!wyn::minisign::LoadSecretKey(text, password, key, &why)) {
    why = keyFile + ": " + why;
    return std::nullopt;
  }
  return key;
}

// A public key file (or its base64 line); false with why.
bool LoadPublicKey(const std::string& file, wyn::minisign::PublicKey& key, std::string& why) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    why = "cannot read the public key " + file + ": " + std::strerror(errno);
    return false;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The parser's reason is put after "FILE is ", so the message names the file that failed.
  if (wyn::minisign::ParsePublicKey(text, key, &why)) return true;
  why = file + " is " + why;
  return false;
}

// --make-key-list: the root signs the list of release keys.
int MakeKeyList(const std::string& output, const std::string& rootKeyFile, const std::vector<std::string>& listKeys,
                const std::string& successor, int64_t expiresDays, std::optional<uint64_t> counter,
                const std::string& passwordFile) {
  // Every listed public key and the successor are read before the root's secret key, so a bad
  // public key file is reported before any password is asked. Each failure prints one error and
  // returns 1; the list and its signature are written by wyn::publish::MakeKeyList.
  std::string why;
  wyn::publish::KeyListRequest request;
  request.output = output;
  request.expiresDays = expiresDays;
  request.counter = counter;
  for (const std::string& file : listKeys) {
    wyn::minisign::PublicKey key;
    if (!LoadPublicKey(file, key, why)) {
      std::fprintf(stderr, "wyn-publish: error: %s\n", why.c_str());
      return 1;
    }
    request.list.keys.push_back(key);
  }
  if (!successor.empty()) {
    wyn::minisign::PublicKey key;
    if (!LoadPublicKey(successor, key, why)) {
      std::fprintf(stderr, "wyn-publish: error: %s\n", why.c_str());
      return 1;
    }
    request.list.successor = key;
  }
  const std::optional<wyn::minisign::SecretKey> root = LoadSigningKey(rootKeyFile, passwordFile, why);
  if (!root) {
    std::fprintf(stderr, "wyn-publish: error: %s\n", why.c_str());
    return 1;
  }
  // The pointer refers to root, which lives until this function returns, so it stays valid for the
  // call below.
  request.rootKey = &*root;
  wyn::KeyListStatement made;
  why = wyn::publish::MakeKeyList(request, made);
  if (!why.empty()) {
    std::fprintf(stderr, "wyn-publish: error: %s\n", why.c_str());
    return 1;
  }
  // The strings built inside the arguments are temporaries that live until printf returns, so
  // their c_str() pointers stay valid. For example, one key prints "1 release key" and two print
  // "2 release keys".
  std::printf("wrote %s and %s%s: %zu release key%s signed by root key %s, list counter %llu, %s%s\n", output.c_str(),
              output.c_str(), wyn::kKeyListSignatureSuffix, request.list.keys.size(),
              request.list.keys.size() == 1 ? "" : "s", wyn::minisign::KeyIdText(root->keyId).c_str(),
              static_cast<unsigned long long>(made.counter),
              made.expires != 0 ? ("expires " + wyn::UtcText(made.expires)).c_str() : "no expiry",
              request.list.successor
                  ? ("; hands the root on to key " + wyn::minisign::KeyIdText(request.list.successor->keyId)).c_str()
                  : "");
  return 0;
}

// Set by the signal thread and read by Publish through options.cancel and by main after it. The
// signal number becomes the exit status.
std::atomic<bool> interrupted{false};
std::atomic<int> interruptSignal{0};

// Ctrl-C and SIGTERM stop the publish before anything of the new release is put in place;
// what it staged is removed.
void WatchForInterrupts() {
  // The set is static so the detached thread's lambda can use it without a capture after this
  // function has returned.
  static sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Threads created later inherit this mask, so SIGINT and SIGTERM never take their default action
  // in any worker and are received only by sigwait. This is why main calls this before Publish
  // starts its threads.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before any other thread exists
  std::thread([] {
    int signal = 0;
    // Waits for a single signal; the thread then ends, and a later Ctrl-C stays blocked and
    // pending instead of killing the process.
    if (sigwait(&signals, &signal) != 0) return;
    interruptSignal = signal;
    interrupted = true;
  }).detach();
}

// SOURCE and DEST are needed but for --make-key-list: the usage line says both ways.
class PublishUsage : public CLI::Formatter {
 public:
  // Returns two usage lines: the publish form and the --make-key-list form.
  std::string make_usage(const CLI::App*, std::string name) const override {
    return "Usage: " + name + " [OPTIONS] SOURCE DEST\n       " + name +
           " --make-key-list FILE --root-key ROOT_KEY --list-key PUBLIC_KEY... [OPTIONS]\n";
  }
};

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Publishes a release of the game client for the launcher's update servers.", "wyn-publish"};
  wyn::publish::PublishOptions options;
  // SOURCE and DEST are positionals but not required here, because --make-key-list runs without
  // them; the checks after parsing require them otherwise.
  app.add_option("SOURCE", options.sourceDir, "the complete client as players should have it")->type_name("");
  app.add_option("DEST", options.destDir, "the update server's folder (run_dest/ is written in it)")->type_name("");
  app.add_option("--release", options.release, "the release text clients compare (one line)")->type_name("TEXT");
  app.add_option("--seed-manifest", options.seedManifest, "also write the plain manifest to FILE (a fresh installation's VerInfo.rec)")
      ->type_name("FILE");
  app.add_flag("-n,--dry-run", options.dryRun, "say what would change, change nothing");
  app.add_flag("--force", options.force, "publish even an empty SOURCE, a mass removal, or new content under the served release");
  app.add_flag("--follow-links", options.followLinks, "publish symbolic links to files of SOURCE as copies");
  bool verbose = false;
  app.add_flag("-v,--verbose", verbose, "name each link skipped (a warning counts them)");
  std::string keyFile, passwordFile;
  app.add_option("--sign", keyFile, "sign the release with this minisign secret key (run_dest/release.sig)")
      ->type_name("SECRET_KEY");
  app.add_option("--expires", options.expiresDays, "the signed release statement expires after DAYS (default: never)")
      ->type_name("DAYS");
  app.add_option("--password-file", passwordFile, "read the secret key's password from FILE (else from the terminal)")
      ->type_name("FILE");
  app.add_option("--channel", options.channel,
                 std::string("the channel the signed release is for (default ") + wyn::kDefaultChannel + ")")
      ->type_name("NAME");
  // A plain number here; it is copied into the optional options.counter only when --counter was
  // given, so "--counter 0" can be told apart from no --counter.
  uint64_t counter = 0;
  app.add_option("--counter", counter, "the signed release's counter (default: one more than DEST served)")->type_name("N");
  app.add_option("--key-list", options.keyList, "serve this root-signed list of release keys (FILE and FILE.sig)")
      ->type_name("FILE");
  std::string makeKeyList, rootKey, successor;
  std::vector<std::string> listKeys;
  app.add_option("--make-key-list", makeKeyList, "write a list of release keys signed by --root-key to FILE")
      ->type_name("FILE");
  app.add_option("--root-key", rootKey, "the root's minisign secret key (with --make-key-list)")->type_name("SECRET_KEY");
  app.add_option("--list-key", listKeys, "a release key's public key file to list (repeat for several)")
      ->type_name("PUBLIC_KEY");
  app.add_option("--successor", successor, "the public key of the root that takes over from --root-key")
      ->type_name("PUBLIC_KEY");
  app.add_option("--keep-patches", options.keepPatches,
                 "patches from each of the last K releases to this one (default 3; 0: none)")
      ->type_name("K");
  app.add_option("--patch-level", options.patch.level,
                 "zstd's level for patches, 1 to 19 (default: " + std::to_string(wyn::kSmallPairLevel) + " for pairs of up to " +
                     std::to_string(wyn::kSmallPairBytes >> 20) + " MiB, " + std::to_string(wyn::kLargePairLevel) +
                     " above; higher levels are much slower on large files)")
      ->type_name("N");
  app.add_option("--tracker", options.trackers,
                 "a tracker the release's torrent names, where players find each other (repeat for several)")
      ->type_name("URL");
  bool noTorrent = false;
  app.add_flag("--no-torrent", noTorrent, "write no torrent: players share nothing of this release, each fetches it from the mirrors");
  app.add_option("--tracker-whitelist", options.trackerWhitelist,
                 "add the release's torrent to this tracker whitelist (opentracker's access.whitelist)")
      ->type_name("FILE");
  app.set_version_flag("--version", std::string("wyn-publish ") + WYN_VERSION);
  app.footer(kFooter);
  app.formatter(std::make_shared<PublishUsage>());
  wyn::cli::StyleHelp(app);
  // ParseOrExplain returns kParsed to go on, or the exit code main returns at once (for help, the
  // version or a usage error).
  if (const int code = wyn::cli::ParseOrExplain(app, argc, argv); code != wyn::cli::kParsed) return code;
  if (app.count("--counter") > 0) options.counter = counter;
  options.torrent = !noTorrent;
  // A torrent is written unless --no-torrent; trackers and a whitelist only make sense when one
  // is.
  if (noTorrent && (!options.trackers.empty() || !options.trackerWhitelist.empty()))
    return wyn::cli::ExplainUsage(app, "--tracker and --tracker-whitelist name where a torrent is announced: not with --no-torrent");
  if (options.expiresDays < 0) return wyn::cli::ExplainUsage(app, "--expires takes a number of days");
  // The key-list mode returns before any publish checks, so --release, SOURCE and DEST are not
  // needed for it.
  if (!makeKeyList.empty()) {
    if (rootKey.empty() || listKeys.empty())
      return wyn::cli::ExplainUsage(app, "--make-key-list needs --root-key and at least one --list-key");
    if (!options.sourceDir.empty() || !keyFile.empty() || !options.keyList.empty())
      return wyn::cli::ExplainUsage(app, "--make-key-list makes a key list only: no SOURCE, DEST, --sign or --key-list");
    return MakeKeyList(makeKeyList, rootKey, listKeys, successor, options.expiresDays, options.counter, passwordFile);
  }
  if (!rootKey.empty() || !listKeys.empty() || !successor.empty())
    return wyn::cli::ExplainUsage(app, "--root-key, --list-key and --successor go with --make-key-list");
  // Checked by count, so --release must be given, but an empty text is accepted.
  if (app.count("--release") == 0) return wyn::cli::ExplainUsage(app, "missing --release TEXT");
  if (options.sourceDir.empty() || options.destDir.empty()) return wyn::cli::ExplainUsage(app, "missing SOURCE and DEST");
  // Options that only shape a signature are refused without --sign. --channel is checked by count
  // because options.channel always holds its default.
  if (keyFile.empty() && (options.expiresDays != 0 || !passwordFile.empty() || options.counter || !options.keyList.empty() ||
                          app.count("--channel") > 0))
    return wyn::cli::ExplainUsage(app, "--expires, --password-file, --counter, --channel and --key-list go with --sign");
  // Checked even when not signing, where it is the default name.
  if (!wyn::IsChannelName(options.channel))
    return wyn::cli::ExplainUsage(app, "--channel takes a name of letters, digits, '.', '_' and '-' (at most 32)");
  // A level of 0 keeps the default, which depends on the size of the pair being patched.
  if (options.patch.level != 0 && (options.patch.level < 1 || options.patch.level > 19)) return wyn::cli::ExplainUsage(app, "--patch-level takes 1 to 19");
  // The key is loaded before signals are blocked, so Ctrl-C at the password prompt still ends the
  // program at once.
  if (!keyFile.empty()) {
    std::string why;
    options.signingKey = LoadSigningKey(keyFile, passwordFile, why);
    if (!options.signingKey) {
      std::fprintf(stderr, "wyn-publish: error: %s\n", why.c_str());
      return 1;
    }
  }
  // Must come before Publish starts any thread; options.cancel then lets the publish notice the
  // interrupt and stop.
  WatchForInterrupts();
  options.cancel = &interrupted;
  // Progress is drawn only on a terminal and only when files are actually compressed. "\r" and
  // "\033[K" rewrite a single line in place.
  if (isatty(STDERR_FILENO) && !options.dryRun) {
    options.progress = [](size_t, size_t, uint64_t bytes, uint64_t bytesTotal) {
      std::fprintf(stderr, "\rcompressing: %s of %s\033[K", wyn::SizeText(static_cast<int64_t>(bytes)).c_str(),
                   wyn::SizeText(static_cast<int64_t>(bytesTotal)).c_str());
      std::fflush(stderr);
    };
  }

  const wyn::publish::PublishReport report = wyn::publish::Publish(options);
  // Clears the progress line so the messages below start on a clean line.
  if (options.progress) std::fputs("\r\033[K", stderr);
  for (const std::string& w : report.warnings) std::fprintf(stderr, "wyn-publish: warning: %s\n", w.c_str());
  if (verbose)
    for (const std::string& d : report.details) std::fprintf(stderr, "wyn-publish: %s\n", d.c_str());
  for (const std::string& e : report.errors) std::fprintf(stderr, "wyn-publish: error: %s\n", e.c_str());
  // 128 plus the signal taken by the watcher: 130 for Ctrl-C, 143 for SIGTERM.
  if (report.cancelled) {
    std::fprintf(stderr, "wyn-publish: interrupted: nothing was published (the release served before is whole)\n");
    return 128 + interruptSignal;
  }
  // Any error in the report exits 1, after the errors have been printed above.
  if (!report.ok()) return 1;
  // A dry run lists each change on stdout and then a summary of what would happen.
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
  // Printed when patches are offered or the release one behind is known. The byte figures come
  // from the report that StageRelease filled.
  if (report.patches > 0 || report.behindKnown) {
    if (report.patches > 0)
      std::printf("%zu %s offered (%zu made now)", report.patches, report.patches == 1 ? "patch" : "patches",
                  report.patchesMade);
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
      // The total is the patch bytes plus the whole-file bytes, so it matches the parts listed
      // after it.
      std::printf("; a player one release behind fetches %s%s%s",
                  wyn::SizeText(static_cast<int64_t>(report.behindPatchBytes + report.behindWholeBytes)).c_str(),
                  parts.empty() ? "" : ": ", parts.c_str());
      // Non-zero only when a manifest patch from the release one behind was offered.
      if (report.manifestPatchBytes > 0)
        std::printf(", and the manifest by a patch of %s (%s whole)",
                    wyn::SizeText(static_cast<int64_t>(report.manifestPatchBytes)).c_str(),
                    wyn::SizeText(static_cast<int64_t>(report.manifestBytes)).c_str());
    }
    std::printf("\n");
  }
  // The counter and expiry are those of the statement this publish signed, taken from the report.
  if (options.signingKey) {
    std::printf("signed with key %s: channel %s, release counter %llu, %s\n",
                wyn::minisign::KeyIdText(options.signingKey->keyId).c_str(), report.statement.channel.c_str(),
                static_cast<unsigned long long>(report.statement.counter),
                report.statement.expires != 0 ? ("expires " + wyn::UtcText(report.statement.expires)).c_str()
                                              : "no expiry");
  }
  // An interrupt that came while the release was being put in place did not stop it: that
  // step is never left half-way.
  if (interrupted) std::fprintf(stderr, "wyn-publish: the interrupt came after the release was put in place\n");
  // An interrupt that came after the release was put in place still ends with 0, because that
  // release was published.
  return 0;
}
