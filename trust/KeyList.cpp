#include "trust/KeyList.h"

#include "platform/CText.h"

namespace wyn {

namespace {
constexpr std::string_view kFirstLine = "wyn-keys";
constexpr std::string_view kMark = "wyn-keys ";
}  // namespace

const minisign::PublicKey* KeyList::Find(const minisign::KeyId& id) const {
  for (const minisign::PublicKey& key : keys) {
    if (key.keyId == id) return &key;
  }
  return nullptr;
}

std::string FormatKeyList(const KeyList& list) {
  std::string text = std::string(kFirstLine) + "\n";
  for (const minisign::PublicKey& key : list.keys) text += "key " + minisign::FormatPublicKeyLine(key) + "\n";
  if (list.successor) text += "root " + minisign::FormatPublicKeyLine(*list.successor) + "\n";
  return text;
}

bool ParseKeyList(std::string_view text, KeyList& list, std::string* why) {
  const auto refuse = [why](const std::string& words) {
    if (why != nullptr) *why = "not a key list (" + words + ")";
    return false;
  };
  list = {};
  bool first = true;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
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
  if (first) return refuse("it is empty");
  return true;
}

std::string FormatKeyListStatement(const KeyListStatement& s) {
  return std::string(kMark) + "counter=" + std::to_string(s.counter) + " timestamp=" + std::to_string(s.timestamp) +
         " expires=" + std::to_string(s.expires);
}

bool ParseKeyListStatement(std::string_view comment, KeyListStatement& s) {
  if (comment.compare(0, kMark.size(), kMark) != 0) return false;
  comment.remove_prefix(kMark.size());
  int64_t values[3] = {};
  const char* names[3] = {"counter=", "timestamp=", "expires="};
  for (int i = 0; i < 3; ++i) {
    const std::string_view name = names[i];
    if (comment.compare(0, name.size(), name) != 0) return false;
    comment.remove_prefix(name.size());
    const size_t space = comment.find(' ');
    if (!ParseDecimal(comment.substr(0, space), values[i]) || values[i] < 0) return false;
    comment.remove_prefix(space == std::string_view::npos ? comment.size() : space + 1);
    if ((i < 2) == (space == std::string_view::npos)) return false;  // three fields, nothing after
  }
  s.counter = static_cast<uint64_t>(values[0]);
  s.timestamp = values[1];
  s.expires = values[2];
  return true;
}

std::string HandoverListName(const minisign::KeyId& signer) {
  return std::string(kKeyListFile) + "-" + minisign::KeyIdText(signer);
}

}  // namespace wyn
