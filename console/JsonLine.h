#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace wyn {

// One JSON object on one line, its members in the order added: what --json writes.
class JsonLine {
 public:
  JsonLine& Text(std::string_view key, std::string_view text);
  JsonLine& Number(std::string_view key, int64_t number);
  JsonLine& Flag(std::string_view key, bool value);
  // The object with its line end.
  std::string Line() const { return "{" + m_members + "}\n"; }

 private:
  void Key(std::string_view key);
  std::string m_members;
};

// text as a JSON string, quotes included. Bytes that are not UTF-8 (a file name in another
// encoding) are each written as the character of that number ("\u00e9" for the byte 0xE9),
// so that every line stays JSON.
std::string JsonString(std::string_view text);

// Writes a line to standard output whole, never in the middle of another thread's line.
void WriteJsonLine(const JsonLine& line);

}  // namespace wyn
