/*
 * Reads and writes small state files: a release counter per channel, a key list counter and an
 * adopted root key. Each load reads at most 64 KiB line by line and falls back to an empty or
 * configured value when a file is missing or malformed. Each store makes the own directory first
 * and then replaces the whole file atomically.
 */
#include "trust/InstallationTrust.h"

#include <algorithm>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/CText.h"
#include "platform/OwnDirectory.h"
#include "platform/StateFile.h"
#include "trust/ReleaseStatement.h"

namespace wyn {

namespace {

// The lines of a small state file, without their line ends (none when it cannot be read).
std::vector<std::string> StateLines(const std::string& path) {
  constexpr int64_t kMostBytes = 64 * 1024;  // a few lines a channel
  std::vector<std::string> lines;
  std::string text;
  if (!ReadStateFile(path, kMostBytes, text)) return lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // Only the '\r' of a CRLF end is trimmed; a last '\n' adds no empty line, since start then
    // equals the size: "5\nchannel=x\n" gives "5" and "channel=x".
    lines.push_back(Trim(text.substr(start, end - start), "\r"));
    start = end + 1;
  }
  return lines;
}

bool StoreState(const std::string& path, const std::string& text) {
  return EnsureRealDirectory(kOwnDirectory) && WriteFileAtomically(path, text);
}

bool ReadCounter(const std::string& text, uint64_t& counter) {
  int64_t value = 0;
  // Only spaces are trimmed; a negative value is refused, so a stored counter is never read back
  // below zero.
  if (!ParseDecimal(Trim(text, " "), value) || value < 0) return false;
  counter = static_cast<uint64_t>(value);
  return true;
}

}  // namespace

AcceptedRelease AcceptedReleases::For(const std::string& channel) const {
  for (const AcceptedRelease& accepted : channels) {
    if (accepted.channel == channel) return accepted;
  }
  // A counter written before channels stands for whichever channel is followed.
  for (const AcceptedRelease& accepted : channels) {
    if (accepted.channel.empty()) return accepted;
  }
  return {};
}

void AcceptedReleases::Accept(const AcceptedRelease& release) {
  std::vector<AcceptedRelease> others;
  for (AcceptedRelease& accepted : channels) {
    // A counter of before channels was the default channel's: kept as that one's, unless it
    // is the one replaced now.
    if (accepted.channel.empty()) accepted.channel = kDefaultChannel;
    if (accepted.channel != release.channel) others.push_back(accepted);
  }
  // The accepted release goes first, because FormatAcceptedReleases writes the first entry as the
  // head lines and the rest as followed= lines: with [{"", 7}] and beta 3 accepted, beta leads and
  // 7 follows as the default channel's, unless that channel is beta.
  channels.assign(1, release);
  channels.insert(channels.end(), others.begin(), others.end());
}

AcceptedReleases LoadAcceptedReleases(const std::string& path) {
  AcceptedReleases accepted;
  const std::vector<std::string> lines = StateLines(path);
  AcceptedRelease first;
  // Without a readable counter on the first line the whole file is disregarded, its sizes=signed
  // line included, and no channel is known.
  if (lines.empty() || !ReadCounter(lines[0], first.counter)) return accepted;
  first.known = true;
  accepted.channels.push_back(first);
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // Head lines may come in any order after the counter; a repeated one overrides the earlier.
    if (line.rfind("channel=", 0) == 0) accepted.channels[0].channel = line.substr(8);
    if (line.rfind("release=", 0) == 0) accepted.channels[0].release = line.substr(8);
    if (line == "sizes=signed") accepted.sizesSigned = true;
    // followed=CHANNEL COUNTER RELEASE (the release to the end of the line, perhaps empty)
    if (line.rfind("followed=", 0) == 0) {
      const std::string rest = line.substr(9);
      const size_t space = rest.find(' ');
      AcceptedRelease other;
      // A followed line without a space or a valid channel name is skipped.
      if (space == std::string::npos || !IsChannelName(rest.substr(0, space))) continue;
      other.channel = rest.substr(0, space);
      const size_t next = rest.find(' ', space + 1);
      if (!ReadCounter(rest.substr(space + 1, next == std::string::npos ? std::string::npos : next - space - 1),
                       other.counter))
        continue;
      other.known = true;
      other.release = next == std::string::npos ? std::string() : rest.substr(next + 1);
      // A channel already listed keeps its first entry; a later followed= line for it is dropped,
      // as are duplicates among followed lines.
      const bool listed = std::any_of(accepted.channels.begin(), accepted.channels.end(),
                                      [&](const AcceptedRelease& known) { return known.channel == other.channel; });
      if (!listed) accepted.channels.push_back(other);
    }
  }
  return accepted;
}

std::string FormatAcceptedReleases(const AcceptedReleases& accepted) {
  if (accepted.channels.empty()) return {};
  const AcceptedRelease& first = accepted.channels[0];
  std::string text =
      std::to_string(first.counter) + "\n" + "channel=" + first.channel + "\nrelease=" + first.release + "\n";
  for (size_t i = 1; i < accepted.channels.size(); ++i) {
    const AcceptedRelease& other = accepted.channels[i];
    // An empty release still leaves the space after the counter: "followed=beta 3 " loads back
    // with release empty.
    text += "followed=" + other.channel + " " + std::to_string(other.counter) + " " + other.release + "\n";
  }
  // Written only with a first entry, which LoadAcceptedReleases needs before it reads this line.
  if (accepted.sizesSigned) text += "sizes=signed\n";
  return text;
}

bool StoreAcceptedReleases(const AcceptedReleases& accepted, const std::string& path) {
  return StoreState(path, FormatAcceptedReleases(accepted));
}

uint64_t LoadKeyListCounter() {
  const std::vector<std::string> lines = StateLines(kKeyListCounterFile);
  uint64_t counter = 0;
  // A missing, unreadable or malformed file reads as 0.
  return !lines.empty() && ReadCounter(lines[0], counter) ? counter : 0;
}

bool StoreKeyListCounter(uint64_t counter) { return StoreState(kKeyListCounterFile, std::to_string(counter) + "\n"); }

minisign::PublicKey LoadAdoptedRoot(const minisign::PublicKey& configuredRoot) {
  const std::vector<std::string> lines = StateLines(kAdoptedRootFile);
  minisign::PublicKey from, root;
  // An adopted root counts only while its from line names the configured root by key id and key;
  // once the configured root changes, the adoption is disregarded.
  if (lines.size() >= 2 && lines[0].rfind("from ", 0) == 0 && lines[1].rfind("root ", 0) == 0 &&
      minisign::ParsePublicKey(lines[0].substr(5), from) && minisign::ParsePublicKey(lines[1].substr(5), root) &&
      from.keyId == configuredRoot.keyId && from.key == configuredRoot.key)
    return root;
  return configuredRoot;
}

bool StoreAdoptedRoot(const minisign::PublicKey& configuredRoot, const minisign::PublicKey& root) {
  return StoreState(kAdoptedRootFile, "from " + minisign::FormatPublicKeyLine(configuredRoot) + "\nroot " +
                                          minisign::FormatPublicKeyLine(root) + "\n");
}

}  // namespace wyn
