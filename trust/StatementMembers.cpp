/*
 * Splits a one-line signed statement, "MARK name=value ...", into a map from member name to value,
 * which Has, Text and Number then look up. Read starts each call from an empty map; a false return
 * can leave the members read so far in it.
 */
#include "trust/StatementMembers.h"

#include "platform/CText.h"

namespace wyn {

namespace {

bool IsMemberName(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
  }
  return true;
}

}  // namespace

bool StatementMembers::Read(std::string_view text, std::string_view mark, std::string_view last) {
  m_values.clear();
  // The text must be the mark and then one blank before any member; text that is just the mark is
  // refused.
  if (text.compare(0, mark.size(), mark) != 0 || text.size() <= mark.size() || text[mark.size()] != ' ') return false;
  text.remove_prefix(mark.size() + 1);
  while (!text.empty()) {
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) return false;
    const std::string name(text.substr(0, equals));
    if (!IsMemberName(name) || m_values.count(name) != 0) return false;
    text.remove_prefix(equals + 1);
    // The member named last takes all the rest, blanks included: with last "b", "M a=1 b=x y"
    // gives b the value "x y".
    if (!last.empty() && name == last) {
      m_values[name] = std::string(text);
      return true;
    }
    const size_t space = text.find(' ');
    m_values[name] = std::string(text.substr(0, space));
    if (space == std::string_view::npos) break;
    text.remove_prefix(space + 1);
    // A blank after the final value is refused, as is a trailing word without '='.
    if (text.empty()) return false;  // a blank at the end
  }
  // When last is given it must be present.
  return last.empty() || Has(last);
}

std::string StatementMembers::Text(std::string_view name) const {
  const auto found = m_values.find(std::string(name));
  return found == m_values.end() ? std::string() : found->second;
}

bool StatementMembers::Number(std::string_view name, int64_t& value) const {
  const auto found = m_values.find(std::string(name));
  return found != m_values.end() && ParseDecimal(found->second, value);
}

}  // namespace wyn
