#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace wyn {

// What a publisher's signature says of a release, in the trusted comment of
// run_dest/release.sig, one line:
//   wyn-release counter=N timestamp=T expires=E release=TEXT
// N counts the releases signed for this server (each one higher than the one it replaces),
// T is when it was signed and E when the statement stops being valid (seconds since 1970,
// UTC; E is 0 for never), TEXT is the release text (the first line of run_dest/ver) to the
// end of the line.
struct ReleaseStatement {
  uint64_t counter = 0;
  int64_t timestamp = 0;
  int64_t expires = 0;  // 0: never
  std::string release;
};

std::string FormatStatement(const ReleaseStatement& statement);
// False (with why) for a comment that is not such a statement.
bool ParseStatement(std::string_view comment, ReleaseStatement& statement, std::string* why = nullptr);

// The counter of the last signed release this installation accepted whole (0 before the
// first), kept in .wyn/release.counter; stored through a temporary file, so a kill leaves
// the old or the new number.
constexpr const char* kAcceptedCounterFile = ".wyn/release.counter";
uint64_t AcceptedCounter();
bool StoreAcceptedCounter(uint64_t counter);

// A time as "2026-12-31 23:59 UTC".
std::string UtcText(int64_t seconds);

}  // namespace wyn
