#pragma once

#include <string>

namespace wyn {

constexpr size_t kDigestTextSize = 33;  // 32 lower-case hex digits and the terminator

// Writes the MD5 digest of the file's bytes as 32 lower-case hex digits into text.
// False (text emptied) when the file cannot be opened; a read error part-way ends the
// reading and the digest covers the bytes read until then.
bool GetFileDigest(const std::string& path, char (&text)[kDigestTextSize]);
// The same of a file open at fd, read from its current position (the descriptor stays open).
bool GetDescriptorDigest(int fd, char (&text)[kDigestTextSize]);

}  // namespace wyn
