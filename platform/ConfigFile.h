#pragma once

#include <functional>
#include <string>
#include <vector>

namespace wyn {

// Reads a key=value file such as Update.cfg and calls onPair for each setting line, in file
// order, with the line's number (from 1). Each line is trimmed of CR, LF and spaces (tabs stay); empty lines, lines starting
// with "//" and lines without "=" are ignored; the key is the text before the first "=" and
// the value everything after it, both trimmed of spaces. A line longer than 1023 characters
// is not read: onLongLine (when given) gets its number and its key (the text before its first
// "=", trimmed; empty when it is a comment or has none). False when the file cannot be opened.
bool ReadConfigFile(const std::string& path,
                    const std::function<void(const std::string& key, const std::string& value, int line)>& onPair,
                    const std::function<void(int line, const std::string& key)>& onLongLine = {});

// The word of words nearest to word (fewest letters to change, add or remove), when it is near
// enough to be a slip of the keyboard; empty otherwise.
std::string NearestWord(const std::string& word, const std::vector<std::string>& words);

}  // namespace wyn
