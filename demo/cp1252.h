// Windows code page 1252, the printer's code table 16: the 8-bit text that
// crosses into the library, and back.
#pragma once

#include <QString>
#include <string>

namespace cp1252 {

// The replacement for a character the code page cannot represent.
inline constexpr char kDefaultChar = '?';

// One byte per character (a surrogate pair is one character); a character
// outside the code page becomes kDefaultChar.
std::string encode(const QString& text);

// Every byte has a character; the five positions the code page leaves
// unassigned (81, 8D, 8F, 90, 9D) map to the C1 controls of the same value,
// so that encode(decode(b)) == b for every byte string b.
QString decode(const char* bytes);

}  // namespace cp1252
