#include "trust/ReleaseStatement.h"

#include <ctime>

#include "platform/CText.h"

namespace wyn {

namespace {

constexpr std::string_view kMark = "wyn-release ";

// "name=value " at the start of text: the value, and text moved past it.
bool TakeField(std::string_view& text, std::string_view name, std::string_view& value) {
  if (text.compare(0, name.size(), name) != 0 || text.size() <= name.size() || text[name.size()] != '=') return false;
  text.remove_prefix(name.size() + 1);
  const size_t space = text.find(' ');
  value = text.substr(0, space);
  text.remove_prefix(space == std::string_view::npos ? text.size() : space + 1);
  return true;
}

}  // namespace

std::string FormatStatement(const ReleaseStatement& s) {
  return std::string(kMark) + "counter=" + std::to_string(s.counter) + " timestamp=" + std::to_string(s.timestamp) +
         " expires=" + std::to_string(s.expires) + (s.channel == kDefaultChannel ? "" : " channel=" + s.channel) +
         " release=" + s.release;
}

bool ParseStatement(std::string_view text, ReleaseStatement& s, std::string* why) {
  const auto refuse = [why] {
    if (why != nullptr) *why = "the signature's trusted comment is not a release statement of wyn-publish";
    return false;
  };
  if (text.compare(0, kMark.size(), kMark) != 0) return refuse();
  text.remove_prefix(kMark.size());
  std::string_view counter, timestamp, expires, channel;
  int64_t value = 0;
  if (!TakeField(text, "counter", counter) || !ParseDecimal(counter, value)) return refuse();
  s.counter = static_cast<uint64_t>(value);
  if (!TakeField(text, "timestamp", timestamp) || !ParseDecimal(timestamp, s.timestamp)) return refuse();
  if (!TakeField(text, "expires", expires) || !ParseDecimal(expires, s.expires)) return refuse();
  s.channel = kDefaultChannel;
  if (TakeField(text, "channel", channel)) {
    if (!IsChannelName(channel)) return refuse();
    s.channel = std::string(channel);
  }
  constexpr std::string_view kRelease = "release=";
  if (text.compare(0, kRelease.size(), kRelease) != 0) return refuse();
  s.release = std::string(text.substr(kRelease.size()));
  return true;
}

bool IsChannelName(std::string_view name) {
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
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &utc);
  return text;
}

}  // namespace wyn
