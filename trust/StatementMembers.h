// The members of a statement a publisher signs (a trusted comment of one line).
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace wyn {

// "MARK name=value name=value ... [last=TEXT]": members one blank apart, each a name (letters,
// digits, '_', '-') and a value without blanks; the member named last, when there is one, takes
// the rest of the line (its value may hold blanks) and ends them. Members nobody asks for are
// read past: a later publisher may add one, and no launcher in a player's hands may refuse its
// releases for that. A name given twice is no statement.
class StatementMembers {
 public:
  // False for a comment that is not such a statement (another mark, a member without '=').
  bool Read(std::string_view comment, std::string_view mark, std::string_view last = {});

  bool Has(std::string_view name) const { return m_values.count(std::string(name)) != 0; }
  // The member's value, empty when there is none.
  std::string Text(std::string_view name) const;
  // A member that is a plain decimal number (required: false when missing or not one).
  bool Number(std::string_view name, int64_t& value) const;

 private:
  std::map<std::string, std::string> m_values;
};

}  // namespace wyn
