// UTF-8 text into the bytes a printer prints. The text is split into runs
// that one of the printer's code tables holds, each sent after its ESC t
// where the table in force does not hold it; the table in force is kept
// while it holds the next character, and where another is needed the one
// that holds the text farthest is chosen, so that switches are few.
// Characters no table holds go through the printer's double-byte mode
// (FS &, for the profiles that have one) or are drawn (text_drawing.h) as a
// bit image in the line; where neither can, each is one "?" and the reason
// is given. Look-alikes are never swapped in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/profiles.h"

namespace quillmar {

// How text that no code table of the printer holds is printed.
enum class TextDrawing : uint8_t {
  kAuto,         // drawn as a picture where no table holds it
  kPrinterOnly,  // never drawn: "?" instead
  kDraw,         // the whole text drawn
};

// What the encoder knows of the printer between calls.
struct TextState {
  int table = -1;  // the ESC t table in force; -1 unknown (after ESC @)
  TextDrawing drawing = TextDrawing::kAuto;
  int width = 1, height = 1;  // character size, for drawn runs
  bool font_b = false;
  // The double-byte mode: 1 on, 0 off, -1 unknown. While `table` is -1 (after
  // ESC @) it is taken as unknown too.
  int kanji = -1;
};

// Appends to `out` the bytes that print `utf8` on a printer of `profile`,
// updating `state`. Never fails for text: an invalid UTF-8 byte, a control
// character other than LF, CR and HT (a NUL included), and a character the
// printer can neither hold nor draw are each one "?", and `*note` (when not
// null) then says which and why; otherwise `*note` is left as it was.
//
// A letter and its combining marks go out as the letter they compose into
// where a table holds that (POSIX; HarfBuzz's composition); marks no table
// holds are one "?" each, the letter kept.
//
// Right-to-left lines (Hebrew, Arabic) are drawn, since printers lay text
// out left to right only: a line whose first strong character is right to
// left is drawn whole, and in a left-to-right line its right-to-left runs
// are. Without drawing (text=printer-only, a build that draws nothing, or
// no font for one of the line's right-to-left letters) such runs are sent
// in visual order, reversed, through the tables that hold them. A line given over several calls is
// laid out call by call.
void encode_text(const Profile& profile, TextState& state, std::string_view utf8,
                 std::vector<uint8_t>& out, std::string* note);

// True when encode_text would send `utf8` byte for byte as it is: printable
// ASCII, LF, CR and HT only, and the text not drawn whole (text=draw). Such
// text needs no encoding; after sending it, as_is_sent(state) makes the same
// change to `state` that encode_text would have made.
bool sent_as_is(const TextState& state, std::string_view utf8);
inline void as_is_sent(TextState& state) {
  if (state.table < 0) state.kanji = -1;
}

// UTF-8 into Windows-1252 (table 16), one "?" per character it cannot
// hold; what quillmar.h's text calls take.
std::string to_cp1252(std::string_view utf8, size_t* invalid_bytes);

// Decodes one UTF-8 character at s[i], advancing i; U+FFFD for an invalid
// byte (advancing by one, and setting *bad).
char32_t next_utf8(std::string_view s, size_t& i, bool* bad);

// A double-byte mode by its option name (gb18030, big5, shift_jis, euc-kr,
// or none): the Profile fields double_byte and kanji_code it sets. False for
// another name.
bool double_byte_mode(std::string_view name, const char** encoding, int* kanji_code);

// The byte of `c` in code table `number` (ESC t n), or -1 when that table
// does not hold it as one byte (or has no data here).
int code_table_byte(int number, char32_t c);
// The name of code table `number` ("PC850"), or null for one not known.
const char* code_table_name(int number);

}  // namespace quillmar
