#pragma once

#include <string>
#include <vector>

namespace wyn {

// The game command line from the process command line: what follows the quoted program
// path (the text after the first double quote found from the second character on), trimmed
// of white space at both ends; a command line without such a quote stays whole.
std::string NormalizeCommandLine(const std::string& processCommandLine);

// Splits text at sep into at most count fields; a run of separators counts as one, text
// beyond the last wanted field is dropped. Fills fields[0..n) and returns n (the fields
// after them are left as they were). An empty text gives one empty field.
int SplitFields(const std::string& text, std::vector<std::string>& fields, int count, char separator);

// The partner code of a "/login:" switch: the decimal number after it (up to '&'); 0 when
// there is none (and when the text holds no switch).
int PartnerCodeOfSwitch(const std::string& commandLine);

}  // namespace wyn
