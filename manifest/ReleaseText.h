// The version files' format, for the launcher and the publisher alike: the server's ver and the
// installation's ver.rec name a release by their first line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wyn {

// The first line of a version file's text, as a text stream reads it: up to the first line
// feed, a carriage return right before it (or at the end of the text) being part of the line's
// end, not of the release.
std::string FirstLineOf(std::string_view text);

// The launcher compares at most this many characters of a release (ver.rec against ver).
constexpr size_t kComparedReleaseMax = 63;

// A version file's text for a release: the release and a CR LF line end.
std::string VersionFileText(const std::string& release);

}  // namespace wyn
