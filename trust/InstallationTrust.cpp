#include "trust/InstallationTrust.h"

#include <fstream>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/CText.h"
#include "platform/OwnDirectory.h"

namespace wyn {

namespace {

// The lines of a small state file (empty when it cannot be read).
std::vector<std::string> StateLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; lines.size() < 8 && std::getline(in, line);) lines.push_back(Trim(line, "\r\n"));
  return lines;
}

bool StoreState(const std::string& path, const std::string& text) {
  return EnsureRealDirectory(kOwnDirectory) && WriteFileAtomically(path, text);
}

bool ReadCounter(const std::string& text, uint64_t& counter) {
  int64_t value = 0;
  if (!ParseDecimal(Trim(text, " "), value) || value < 0) return false;
  counter = static_cast<uint64_t>(value);
  return true;
}

}  // namespace

AcceptedRelease LoadAcceptedRelease(const std::string& path) {
  AcceptedRelease accepted;
  const std::vector<std::string> lines = StateLines(path);
  if (lines.empty() || !ReadCounter(lines[0], accepted.counter)) return accepted;
  accepted.known = true;
  for (size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].rfind("channel=", 0) == 0) accepted.channel = lines[i].substr(8);
    if (lines[i].rfind("release=", 0) == 0) accepted.release = lines[i].substr(8);
  }
  return accepted;
}

std::string FormatAcceptedRelease(const AcceptedRelease& accepted) {
  return std::to_string(accepted.counter) + "\n" + "channel=" + accepted.channel + "\nrelease=" + accepted.release + "\n";
}

bool StoreAcceptedRelease(const AcceptedRelease& accepted, const std::string& path) {
  return StoreState(path, FormatAcceptedRelease(accepted));
}

uint64_t LoadKeyListCounter() {
  const std::vector<std::string> lines = StateLines(kKeyListCounterFile);
  uint64_t counter = 0;
  return !lines.empty() && ReadCounter(lines[0], counter) ? counter : 0;
}

bool StoreKeyListCounter(uint64_t counter) { return StoreState(kKeyListCounterFile, std::to_string(counter) + "\n"); }

minisign::PublicKey LoadAdoptedRoot(const minisign::PublicKey& configuredRoot) {
  const std::vector<std::string> lines = StateLines(kAdoptedRootFile);
  minisign::PublicKey from, root;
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
