/*
 * Builds JSON objects one member at a time and writes each one to standard output as a single
 * line. JsonString quotes a text. It escapes quotes, backslashes, newlines and control bytes, and
 * passes a multibyte sequence through whole only when Utf8Length finds it valid; any other high
 * byte is escaped on its own. Text, Number and Flag each call Key first, which adds the separating
 * comma and the quoted key, and then append the value. WriteJsonLine holds one process-wide mutex
 * for each write, so lines from different threads never interleave.
 */
#include "console/JsonLine.h"

#include <cstdio>
#include <mutex>

namespace wyn {

namespace {

// The length of the UTF-8 sequence at text[i], or 0 when none starts there.
size_t Utf8Length(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  size_t length = 0;
  uint32_t code = 0;
  // Lead bytes 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms;
  // 0xF5 and above would exceed 0x10FFFF.
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2, code = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3, code = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4, code = c & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as invalid, so its bytes are escaped one by
  // one.
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i + k) & 0x3F);
  }
  // For example, E0 80 80 decodes to 0, which is below 0x800, so it is rejected as overlong.
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (const size_t length = Utf8Length(text, i); length != 0) {
      out.append(text.substr(i, length));
      i += length;
      continue;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    }
    ++i;
  }
  return out + "\"";
}

void JsonLine::Key(std::string_view key) {
  // A comma goes before every member except the first.
  if (!m_members.empty()) m_members += ',';
  m_members += JsonString(key) + ':';
}

JsonLine& JsonLine::Text(std::string_view key, std::string_view text) {
  Key(key);
  m_members += JsonString(text);
  return *this;
}

JsonLine& JsonLine::Number(std::string_view key, int64_t number) {
  Key(key);
  m_members += std::to_string(number);
  return *this;
}

JsonLine& JsonLine::Flag(std::string_view key, bool value) {
  Key(key);
  m_members += value ? "true" : "false";
  return *this;
}

void WriteJsonLine(const JsonLine& line) {
  static std::mutex mutex;
  // The line is built before the lock is taken, so formatting never holds up other writers.
  const std::string text = line.Line();
  std::lock_guard<std::mutex> lock(mutex);
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Flushing each line lets a program reading a pipe see it at once.
  std::fflush(stdout);
}

}  // namespace wyn
