// The printers' double-byte modes (FS &): a character in the mode's
// encoding (GB18030, Big5, Shift_JIS, EUC-KR), converted by the system's
// iconv. Windows builds have no converter here: their double-byte modes are
// off, and such text is drawn or printed as "?".
#pragma once

#include <string>

namespace quillmar {

// Appends to `out` the two bytes of `c` in `encoding` (an iconv name) and
// returns true; false when the encoding has no two-byte code for `c` (or
// there is no converter), leaving `out` as it was. Thread-safe.
bool double_byte_encode(const char* encoding, char32_t c, std::string& out);

}  // namespace quillmar
