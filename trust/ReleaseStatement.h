#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace wyn {

// The channel a statement names when it names none, and the one an installation follows
// unless Update.cfg says otherwise.
constexpr const char* kDefaultChannel = "live";

// What a publisher's signature says of a release, in the trusted comment of
// run_dest/release.sig, one line:
//   wyn-release counter=N timestamp=T expires=E [channel=C ]release=TEXT
// N counts the releases signed for this server (each one higher than the one it replaces),
// T is when it was signed and E when the statement stops being valid (seconds since 1970,
// UTC; E is 0 for never), C the channel the release is for (without it: "live"; it is left
// out for that channel, so that launchers which know no channels read the statement as ever),
// TEXT is the release text (the first line of run_dest/ver) to the end of the line.
struct ReleaseStatement {
  uint64_t counter = 0;
  int64_t timestamp = 0;
  int64_t expires = 0;  // 0: never
  std::string release;
  std::string channel = kDefaultChannel;
};

std::string FormatStatement(const ReleaseStatement& statement);
// False (with why) for a comment that is not such a statement. Members it does not know (a
// later publisher's, before release=) are read past.
bool ParseStatement(std::string_view comment, ReleaseStatement& statement, std::string* why = nullptr);

// What the publisher signs of the sizes of a release's manifest as served, in the trusted
// comment of run_dest/release.sizes.sig (a signature of run_dest/VerComp.dat, by the key that
// signs release.sig), one line:
//   wyn-sizes counter=N manifest=BYTES unpacked=BYTES release=TEXT
// N and TEXT are those of the release's statement; BYTES: VerComp.dat as served, and unpacked.
// A file of its own, beside release.sig: launchers that know nothing of it never ask for it,
// and today's statement keeps the members every launcher knows.
constexpr const char* kSizesSignature = "release.sizes.sig";
struct SizesStatement {
  uint64_t counter = 0;
  int64_t manifest = 0;
  int64_t unpacked = 0;
  std::string release;
};
std::string FormatSizes(const SizesStatement& sizes);
bool ParseSizes(std::string_view comment, SizesStatement& sizes, std::string* why = nullptr);

// What the publisher signs of the release's torrent, in the trusted comment of
// run_dest/release.torrent.sig (a signature of run_dest/release.torrent by the key that signs
// release.sig), one line:
//   wyn-torrent counter=N release=TEXT
// A launcher takes a torrent only when it is the one signed for the release it installs.
constexpr const char* kReleaseTorrent = "release.torrent";
constexpr const char* kTorrentSignature = "release.torrent.sig";
constexpr const char* kTorrentStatementMark = "wyn-torrent";
struct TorrentStatement {
  uint64_t counter = 0;
  std::string release;
};
std::string FormatTorrentStatement(const TorrentStatement& torrent);
bool ParseTorrentStatement(std::string_view comment, TorrentStatement& torrent, std::string* why = nullptr);

// A channel name: letters, digits, '.', '_' and '-', 1 to 32 of them.
bool IsChannelName(std::string_view name);

// A time as "2026-12-31 23:59 UTC".
std::string UtcText(int64_t seconds);

}  // namespace wyn
