// UTF-8 text into the bytes a printer prints: the code table in force
// selected with ESC t where the text needs another, each character the
// printer cannot hold as one "?".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "profiles.h"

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
};

// Appends to `out` the bytes that print `utf8` on a printer of `profile`,
// updating `state`. Never fails for text: an invalid UTF-8 byte is one "?",
// and `*note` (when not null) then says so; a NUL ends nothing (the length
// is given).
void encode_text(const Profile& profile, TextState& state, std::string_view utf8,
                 std::vector<uint8_t>& out, std::string* note);

// UTF-8 into Windows-1252 (table 16), one "?" per character it cannot
// hold; what quillmar.h's text calls take.
std::string to_cp1252(std::string_view utf8, size_t* invalid_bytes);

// Decodes one UTF-8 character at s[i], advancing i; U+FFFD for an invalid
// byte (advancing by one, and setting *bad).
char32_t next_utf8(std::string_view s, size_t& i, bool* bad);

}  // namespace quillmar
