// Character cells: a monospace outline font rasterised into the printer's
// cells (font A 12 x 24 dots, font B 9 x 17), and the code tables that turn
// bytes into characters.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bitmap.h"

namespace qvp {

struct CellSize {
  int width;
  int height;
};
inline constexpr CellSize kFontA{12, 24};
inline constexpr CellSize kFontB{9, 17};

class Font {
 public:
  // Loads the font file; when it cannot be loaded every glyph is a box.
  explicit Font(const std::string& path = default_path());
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  bool loaded() const { return face_ != nullptr; }
  // The glyph of a character in a cell of font 0 (A) or 1 (B); `wide`: a
  // double-width cell, for the double-byte mode's characters.
  const Bitmap& glyph(int font, char32_t ch, bool wide = false);
  static std::string default_path();
  static std::string wide_path();  // the CJK font (QUILLMAR_VP_CJK_FONT)

 private:
  Bitmap render(int font, char32_t ch, bool wide);
  void* library_ = nullptr;        // FT_Library
  void* face_ = nullptr;           // FT_Face
  std::vector<void*> more_faces_;  // for what face_ lacks; the CJK font last
  std::map<std::pair<int, char32_t>, Bitmap> cache_;
};

// The character of byte b in ESC t code table n (code_tables.h); a table not
// known is read as PC437. Control bytes and undefined positions give U+FFFD.
char32_t decode_byte(int table, uint8_t b);
// The name of code table n ("PC850"), or null for a table not known here.
const char* code_table_name(int table);
std::vector<int> known_code_tables();
// UTF-8 of a run of bytes in a code table.
std::string to_utf8(int table, const uint8_t* bytes, size_t n);
void append_utf8(std::string& s, char32_t c);

}  // namespace qvp
