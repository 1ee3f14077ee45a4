/*
 * Plans the statement a release signature carries, checks it against the key list served or given,
 * and writes root-signed key lists. Counters come from the signature in run_dest and from the
 * history, whichever is larger. PlanSigning takes the next counter and refuses a key list that
 * counts lower, changes root without a named successor, or lacks the release key. MakeKeyList
 * counts one above the list already at its output path unless told otherwise.
 */
#include "tools/publish/ReleaseSigning.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>

#include "platform/AtomicFile.h"
#include "platform/FileText.h"
#include "tools/publish/History.h"

namespace fs = std::filesystem;

namespace wyn::publish {

namespace {

// A given time of 0 means the clock's current time.
int64_t Now(int64_t now) { return now != 0 ? now : static_cast<int64_t>(std::time(nullptr)); }

// A key list and the statement of its signature, as read from a pair of files.
struct SignedList {
  KeyList list;
  minisign::Signature signature;
  KeyListStatement statement;
};

// Returns an empty string on success; on failure out may be partly filled and must not be used.
std::string ReadSignedList(const fs::path& listPath, const std::string& listText, const std::string& signatureText,
                           SignedList& out) {
  std::string why;
  if (!ParseKeyList(listText, out.list, &why)) return listPath.string() + " is " + why;
  if (!minisign::ParseSignature(signatureText, out.signature, &why) ||
      !ParseKeyListStatement(out.signature.trustedComment, out.statement))
    return listPath.string() + ".sig is not the root's signature of a key list (make both with --make-key-list)";
  return {};
}

}  // namespace

uint64_t PreviousCounter(const std::string& destDir) {
  const std::string text = ReadFileText(fs::path(destDir) / "run_dest" / kReleaseSignature);
  minisign::Signature signature;
  ReleaseStatement statement;
  // No signature or an unreadable one gives 0, so the first signed release counts 1.
  if (!minisign::ParseSignature(text, signature) || !ParseStatement(signature.trustedComment, statement)) return 0;
  return statement.counter;
}

uint64_t ServedCounter(const fs::path& dest) {
  // Taking the larger keeps a missing or older release.sig from lowering the count below what the
  // history recorded.
  return std::max(PreviousCounter(dest.string()), PublishHistory(dest).ServedCounter());
}

std::string SeedCounterPath(const std::string& seedManifest) {
  // A seed manifest at a/b/manifest gives a/b/.wyn/release.counter.
  return (fs::path(seedManifest).parent_path() / ".wyn" / "release.counter").string();
}

std::string PlanSigning(const SigningRequest& request, const fs::path& dest, const std::string& servedRelease,
                        SigningPlan& plan) {
  const uint64_t served = ServedCounter(dest);
  uint64_t counter = served + 1;
  if (request.counter) {
    counter = *request.counter;
    // With 7 served: 6 is refused, 7 passes only for the same release text, 8 passes.
    if (counter < served || (counter == served && request.release != servedRelease))
      return "--counter " + std::to_string(counter) + " is " + (counter < served ? "lower than" : "the same as") +
             " the counter " + std::to_string(served) + " this DEST served" +
             (counter == served ? " for release \"" + servedRelease + "\"" : std::string()) +
             ": players who have it would refuse this release as older";
  }
  const int64_t now = Now(request.now);
  plan.statement.counter = counter;
  plan.statement.timestamp = now;
  // expiresDays counts whole days of 86400 seconds: 30 days gives now + 2592000.
  plan.statement.expires = request.expiresDays > 0 ? now + request.expiresDays * 86400 : 0;
  plan.statement.release = request.release;
  plan.statement.channel = request.channel;

  // With a root's key list (given now, or served): the release key must be on it.
  const fs::path runDest = dest / "run_dest";
  const std::string servedListText = ReadFileText(runDest / kKeyListFile);
  SignedList servedList;
  // The served list counts only when both its files read and parse; otherwise it is treated as
  // absent.
  const bool listServed = !servedListText.empty() &&
                          ReadSignedList(runDest / kKeyListFile, servedListText,
                                         ReadFileText(runDest / (std::string(kKeyListFile) + kKeyListSignatureSuffix)),
                                         servedList)
                              .empty();
  SignedList list;
  if (!request.keyList.empty()) {
    plan.keyListText = ReadFileText(request.keyList);
    plan.keyListSignature = ReadFileText(request.keyList + kKeyListSignatureSuffix);
    if (plan.keyListText.empty()) return "cannot read the key list " + request.keyList + ": " + std::strerror(errno);
    const std::string why = ReadSignedList(request.keyList, plan.keyListText, plan.keyListSignature, list);
    if (!why.empty()) return why;
    // An equal counter passes, so the served list can be given again.
    if (listServed && list.statement.counter < servedList.statement.counter)
      return "the key list " + request.keyList + " counts " + std::to_string(list.statement.counter) +
             ", lower than the list served (" + std::to_string(servedList.statement.counter) +
             "): players would refuse it as older";
    // A new root is accepted only when the served list names it as successor by key id.
    if (listServed && list.signature.keyId != servedList.signature.keyId &&
        !(servedList.list.successor && servedList.list.successor->keyId == list.signature.keyId))
      return "the key list " + request.keyList + " is signed by root " + minisign::KeyIdText(list.signature.keyId) +
             ", but the list served is root " + minisign::KeyIdText(servedList.signature.keyId) +
             "'s and names no successor: serve a list of root " + minisign::KeyIdText(servedList.signature.keyId) +
             " that names the new root first (--make-key-list --successor)";
    if (list.list.successor) plan.handoverName = HandoverListName(list.signature.keyId);
  } else if (listServed) {
    // Without a list given, the served one is what the release key is checked against.
    list = servedList;
  } else {
    // With no list given or served there is nothing to check; the statement is already filled.
    return {};
  }
  // request.key must be set here, as it is dereferenced without a check.
  if (list.list.Find(request.key->keyId) == nullptr)
    return "release key " + minisign::KeyIdText(request.key->keyId) + " is not on the " +
           (request.keyList.empty() ? std::string("key list served (run_dest/release.keys)") : "key list " + request.keyList) +
           ": players who trust the root would refuse the release (give a list that holds it, --key-list)";
  return {};
}

std::string MakeKeyList(const KeyListRequest& request, KeyListStatement& made) {
  const std::string signaturePath = request.output + kKeyListSignatureSuffix;
  uint64_t previous = 0;
  minisign::Signature old;
  KeyListStatement oldStatement;
  // No readable signature at the output path leaves previous at 0.
  if (minisign::ParseSignature(ReadFileText(signaturePath), old) && ParseKeyListStatement(old.trustedComment, oldStatement))
    previous = oldStatement.counter;
  if (request.list.keys.empty()) return "a key list holds at least one release key (--list-key PUBLIC_KEY)";
  const uint64_t counter = request.counter ? *request.counter : previous + 1;
  // With a list counting 4 at the output, --counter 4 is refused and 5 passes; with none there,
  // any counter passes.
  if (request.counter && counter <= previous && previous != 0)
    return "--counter " + std::to_string(counter) + " is not above the counter of the list at " + request.output + " (" +
           std::to_string(previous) + "): players who have that list would refuse this one as older";
  const int64_t now = Now(request.now);
  made.counter = counter;
  made.timestamp = now;
  made.expires = request.expiresDays > 0 ? now + request.expiresDays * 86400 : 0;
  std::error_code ec;
  // A failure to create the folder is not reported here; the write below fails and reports it.
  if (fs::path(request.output).has_parent_path()) fs::create_directories(fs::path(request.output).parent_path(), ec);
  const std::string text = FormatKeyList(request.list);
  const std::string signature = minisign::FormatSignature(
      minisign::Sign(*request.rootKey, text, FormatKeyListStatement(made)), "key list of release keys, signed by the root");
  // The list is written before its signature; on failure made is cleared so the caller is left
  // with no statement.
  if (!WriteFileAtomically(request.output, text) || !WriteFileAtomically(signaturePath, signature)) {
    made = {};
    return "cannot write " + request.output + ": " + std::strerror(errno);
  }
  return {};
}

}  // namespace wyn::publish
