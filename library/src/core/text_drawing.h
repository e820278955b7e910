// Text the printer has no code table for, drawn: right-to-left lines laid
// out with FriBidi, shaped with HarfBuzz, drawn with FreeType from a font
// fontconfig finds for each character. The POSIX build has it; the Windows
// build has none (drawing_available() is false there, and such text is
// printed as "?" with the reason).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillmar {

// A drawn run: `height` rows of `width` dots, one byte a dot (1 black).
struct Band {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> dots;
};

// The band's rows: the printer's 24-dot bit image line. Font A text (a
// 12 x 24 cell, baseline 19 rows down) is drawn at kDrawPixelsA pixels to
// the em on baseline 19; font B (9 x 17, baseline 13) at kDrawPixelsB on
// baseline 20, so that the bottoms of cells and band meet on the line.
inline constexpr int kBandRows = 24;
inline constexpr int kDrawPixelsA = 20;
inline constexpr int kDrawBaselineA = 19;
inline constexpr int kDrawPixelsB = 14;
inline constexpr int kDrawBaselineB = 20;

bool drawing_available();

// The embedding level of each character of a line (one paragraph, its
// direction found from its first strong character) and whether that
// direction is right to left. False when there is no bidi library.
bool bidi_levels(const std::u32string& line, std::vector<uint8_t>& levels, bool* rtl_paragraph);

// Draws `text` (logical order, with each character's embedding level) as
// one band in visual order. False, with the reason, when no font holds one
// of its characters; nothing is drawn then. Thread-safe.
bool draw_run(const std::u32string& text, const std::vector<uint8_t>& levels, bool font_b,
              Band& out, std::string* reason);

// The character `a` followed by the combining mark `b` composes into
// (Unicode's canonical composition, HarfBuzz's), or 0 for none; always 0
// in a build that draws nothing.
char32_t compose_pair(char32_t a, char32_t b);

// The font file fontconfig gives for `c` (empty: none), as draw_run uses it.
std::string drawing_font_for(char32_t c);

}  // namespace quillmar
