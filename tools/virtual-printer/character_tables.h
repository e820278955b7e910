// The printer's character code tables (ESC t n) and its double-byte mode
// (FS &), read through the system's iconv: every table the library's
// profiles name, each decoded by its converter, not by a table of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvp {

// The ESC t numbers known here, in order.
const std::vector<int>& code_table_numbers();
// The name of code table n ("PC850"), or null for a table not known here.
const char* code_table_label(int n);

// A character of printed text and whether it takes a double-width cell.
struct Decoded {
  char32_t ch;
  bool wide;
};

// How text bytes read: the code table in force, or the double-byte mode
// and its encoding (an iconv name, or "JIS" for FS C 0's 7-bit codes).
struct TextMode {
  int table = 0;
  bool double_byte = false;
  std::string encoding = "GB18030";
};

// Decodes a run of text bytes. A table not known reads as PC437; control
// bytes and bytes a table or encoding has no character for are U+FFFD.
// Windows-1255 and -1258 letters with their combining marks come out
// composed, as the converter writes them. Thread-safe.
std::vector<Decoded> decode_text(const TextMode& mode, const uint8_t* bytes, size_t n);

}  // namespace qvp
