// Text for the printer: UTF-8 in, Windows-1252 (code table 16) out, and long
// input cut into calls that each fit one frame.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qcli {

// UTF-8 to Windows-1252. A character the code page cannot hold, and every
// byte that is no part of a well-formed UTF-8 sequence, becomes "?".
// `replaced` (if given) receives how many did.
std::string to_cp1252(const std::string& utf8, size_t* replaced = nullptr);

// Cuts a text into pieces of at most `limit` bytes, at line ends: each piece
// is one or more whole lines without the line feed that ends the last of
// them (each call ends its text with one). A line longer than the limit is
// cut at the limit; `cut_lines` receives the 1-based number of each such
// line. One line feed ending the text ends its last line and makes no empty
// piece. An empty text gives one empty piece.
std::vector<std::string> split_lines(const std::string& text, size_t limit,
                                     std::vector<size_t>* cut_lines);

}  // namespace qcli
