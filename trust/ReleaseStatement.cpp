/*
 * Builds and reads the one-line trusted comments a publisher signs: the release statement, the
 * statement of manifest sizes and the torrent statement. Each is a mark followed by name=value
 * members. Parsing goes through StatementMembers, which reads the mark, the whole-number members
 * and the release text. IsChannelName limits the channel a release statement may name, and UtcText
 * renders a seconds count for display.
 */
#include "trust/ReleaseStatement.h"

#include <ctime>

#include "platform/CText.h"
#include "trust/StatementMembers.h"

namespace wyn {

namespace {

constexpr std::string_view kMark = "wyn-release";
constexpr std::string_view kSizesMark = "wyn-sizes";

}  // namespace

std::string FormatStatement(const ReleaseStatement& s) {
  // Example: counter 7, timestamp 100, expires 0, channel "live", release "1.2" gives "wyn-release
  // counter=7 timestamp=100 expires=0 release=1.2". The channel member appears only for channels
  // other than "live", and the release always comes last.
  return std::string(kMark) + " counter=" + std::to_string(s.counter) + " timestamp=" + std::to_string(s.timestamp) +
         " expires=" + std::to_string(s.expires) + (s.channel == kDefaultChannel ? "" : " channel=" + s.channel) +
         " release=" + s.release;
}

bool ParseStatement(std::string_view text, ReleaseStatement& s, std::string* why) {
  const auto refuse = [why] {
    if (why != nullptr) *why = "the signature's trusted comment is not a release statement of wyn-publish";
    return false;
  };
  // Members of later publishers are read past: none of them may strand a player.
  StatementMembers members;
  int64_t counter = 0;
  // A missing mark or any missing number refuses the whole statement. Members this code does not
  // ask for are not looked at.
  if (!members.Read(text, kMark, "release") || !members.Number("counter", counter) ||
      !members.Number("timestamp", s.timestamp) || !members.Number("expires", s.expires))
    return refuse();
  s.counter = static_cast<uint64_t>(counter);
  // Without a channel member the statement belongs to "live", so a statement written without one
  // parses the same as a "live" one.
  s.channel = kDefaultChannel;
  if (members.Has("channel")) {
    // A channel present but not a valid name refuses the statement rather than falling back to
    // "live".
    if (!IsChannelName(members.Text("channel"))) return refuse();
    s.channel = members.Text("channel");
  }
  s.release = members.Text("release");
  return true;
}

std::string FormatSizes(const SizesStatement& s) {
  return std::string(kSizesMark) + " counter=" + std::to_string(s.counter) + " manifest=" + std::to_string(s.manifest) +
         " unpacked=" + std::to_string(s.unpacked) + " release=" + s.release;
}

bool ParseSizes(std::string_view text, SizesStatement& s, std::string* why) {
  StatementMembers members;
  int64_t counter = 0;
  // Counter, manifest and unpacked sizes must all be present. Checking that the counter and
  // release match the release statement is left to the caller.
  if (!members.Read(text, kSizesMark, "release") || !members.Number("counter", counter) ||
      !members.Number("manifest", s.manifest) || !members.Number("unpacked", s.unpacked)) {
    if (why != nullptr) *why = "the signature's trusted comment is not a statement of sizes of wyn-publish";
    return false;
  }
  s.counter = static_cast<uint64_t>(counter);
  s.release = members.Text("release");
  return true;
}

std::string FormatTorrentStatement(const TorrentStatement& t) {
  return std::string(kTorrentStatementMark) + " counter=" + std::to_string(t.counter) + " release=" + t.release;
}

bool ParseTorrentStatement(std::string_view text, TorrentStatement& t, std::string* why) {
  StatementMembers members;
  int64_t counter = 0;
  // Only the counter is required besides the release text.
  if (!members.Read(text, kTorrentStatementMark, "release") || !members.Number("counter", counter)) {
    if (why != nullptr) *why = "the signature's trusted comment is not a statement of a torrent of wyn-publish";
    return false;
  }
  t.counter = static_cast<uint64_t>(counter);
  t.release = members.Text("release");
  return true;
}

bool IsChannelName(std::string_view name) {
  // Plain ASCII only: "beta-2" passes, while "beta 2", an empty name and a 33-character name are
  // refused.
  if (name.empty() || name.size() > 32) return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-'))
      return false;
  }
  return true;
}

std::string UtcText(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  // The conversion is to UTC, independent of the local time zone. "YYYY-MM-DD HH:MM UTC" takes 20
  // characters, well inside the buffer for four-digit years.
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &utc);
  return text;
}

}  // namespace wyn
