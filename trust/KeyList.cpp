/*
 * Reads and writes the root-signed list of release keys and the statement its signature carries.
 * FormatKeyList and ParseKeyList convert the "wyn-keys" text to and from a KeyList: any number of
 * "key" lines and at most one "root" successor. The statement functions turn the list signature's
 * trusted comment into a counter, timestamp and expiry. HandoverListName gives the file name under
 * which a list that hands the root on is kept.
 */
#include "trust/KeyList.h"

#include "platform/CText.h"
#include "trust/StatementMembers.h"

namespace wyn {

namespace {
// The list file's first line and its statement's mark are the same word, but each is used only in
// its own place: the file's header line or the trusted comment.
constexpr std::string_view kFirstLine = "wyn-keys";
constexpr std::string_view kMark = "wyn-keys";  // of the list's statement
}  // namespace

// Linear search that returns the first key with that ID, or null when the list has none.
const minisign::PublicKey* KeyList::Find(const minisign::KeyId& id) const {
  for (const minisign::PublicKey& key : keys) {
    if (key.keyId == id) return &key;
  }
  return nullptr;
}

std::string FormatKeyList(const KeyList& list) {
  std::string text = std::string(kFirstLine) + "\n";
  for (const minisign::PublicKey& key : list.keys) text += "key " + minisign::FormatPublicKeyLine(key) + "\n";
  // The successor is always written last, although ParseKeyList accepts a root line anywhere after
  // the first line.
  if (list.successor) text += "root " + minisign::FormatPublicKeyLine(*list.successor) + "\n";
  return text;
}

bool ParseKeyList(std::string_view text, KeyList& list, std::string* why) {
  const auto refuse = [why](const std::string& words) {
    if (why != nullptr) *why = "not a key list (" + words + ")";
    return false;
  };
  // The list is cleared first. After a refusal it still holds the keys read before the bad line.
  list = {};
  bool first = true;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Lines may end in LF or CRLF. Only one trailing CR is dropped.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      if (line != kFirstLine) return refuse("its first line is not \"wyn-keys\"");
      first = false;
      continue;
    }
    if (line.empty()) continue;
    minisign::PublicKey key;
    const bool isKey = line.rfind("key ", 0) == 0, isRoot = line.rfind("root ", 0) == 0;
    if ((!isKey && !isRoot) || !minisign::ParsePublicKey(line.substr(isKey ? 4 : 5), key))
      return refuse("a line is neither \"key PUBLIC_KEY\" nor \"root PUBLIC_KEY\"");
    if (isRoot && list.successor) return refuse("it names two roots");
    if (isKey) list.keys.push_back(key);
    if (isRoot) list.successor = key;
  }
  // The flag stays set only when no line was read at all, that is, for empty text. A lone
  // "wyn-keys" line is accepted as a list with no keys.
  if (first) return refuse("it is empty");
  return true;
}

std::string FormatKeyListStatement(const KeyListStatement& s) {
  return std::string(kMark) + " counter=" + std::to_string(s.counter) + " timestamp=" + std::to_string(s.timestamp) +
         " expires=" + std::to_string(s.expires);
}

bool ParseKeyListStatement(std::string_view comment, KeyListStatement& s) {
  // Members of later publishers are read past, as in a release's statement.
  StatementMembers members;
  int64_t counter = 0;
  if (!members.Read(comment, kMark) || !members.Number("counter", counter) ||
      !members.Number("timestamp", s.timestamp) || !members.Number("expires", s.expires))
    return false;
  // The counter is read as a signed number and stored unsigned.
  s.counter = static_cast<uint64_t>(counter);
  return true;
}

std::string HandoverListName(const minisign::KeyId& signer) {
  // For the header's example ID this gives "release.keys-5AE6D590A17CF112".
  return std::string(kKeyListFile) + "-" + minisign::KeyIdText(signer);
}

}  // namespace wyn
