#include "font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <sys/stat.h>
#include <algorithm>
#include <cstdlib>

#include "character_tables.h"

namespace qvp {

char32_t decode_byte(int table, uint8_t b) {
  if (b < 0x20) return 0xFFFD;
  if (b < 0x80) return b;
  TextMode mode;
  mode.table = table;
  return decode_text(mode, &b, 1)[0].ch;
}

std::vector<int> known_code_tables() { return code_table_numbers(); }

const char* code_table_name(int table) { return code_table_label(table); }

void append_utf8(std::string& s, char32_t c) {
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string to_utf8(int table, const uint8_t* bytes, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) append_utf8(s, decode_byte(table, bytes[i]));
  return s;
}

std::string Font::default_path() {
  if (const char* p = std::getenv("QUILLMAR_VP_FONT")) return p;
  return "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
}

std::string Font::wide_path() {
  if (const char* p = std::getenv("QUILLMAR_VP_CJK_FONT")) return p;
  return "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
}

Font::Font(const std::string& path) {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return;
  library_ = lib;
  FT_Face face = nullptr;
  if (FT_New_Face(lib, path.c_str(), 0, &face) == 0) face_ = face;
  // The letters the monospace font lacks (Hebrew; the half-width katakana,
  // and the double-byte modes' characters): DejaVu Sans, then a CJK font.
  for (const std::string& more :
       {std::string("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), wide_path()}) {
    face = nullptr;
    if (FT_New_Face(lib, more.c_str(), 0, &face) == 0) more_faces_.push_back(face);
  }
}

Font::~Font() {
  for (void* f : more_faces_) FT_Done_Face(static_cast<FT_Face>(f));
  if (face_) FT_Done_Face(static_cast<FT_Face>(face_));
  if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

const Bitmap& Font::glyph(int font, char32_t ch, bool wide) {
  const auto key = std::make_pair(font + (wide ? 2 : 0), ch);
  auto it = cache_.find(key);
  if (it != cache_.end()) return it->second;
  if (cache_.size() > 4096) cache_.clear();  // bounded: a font has few glyphs in use
  return cache_.emplace(key, render(font, ch, wide)).first->second;
}

Bitmap Font::render(int font, char32_t ch, bool wide) {
  CellSize cell = font == 0 ? kFontA : kFontB;
  if (wide) cell.width *= 2;
  Bitmap b(cell.width, cell.height);
  if (ch == ' ' || ch == 0xA0) return b;
  auto box = [&] {
    for (int x = 1; x < cell.width - 2; ++x) {
      b.set(x, 3);
      b.set(x, cell.height - 5);
    }
    for (int y = 3; y <= cell.height - 5; ++y) {
      b.set(1, y);
      b.set(cell.width - 3, y);
    }
    return b;
  };
  // The first face with the character: the monospace font for narrow cells,
  // the CJK font first for wide ones.
  std::vector<void*> faces;
  if (wide && !more_faces_.empty()) faces.push_back(more_faces_.back());
  if (face_) faces.push_back(face_);
  faces.insert(faces.end(), more_faces_.begin(), more_faces_.end());
  FT_Face face = nullptr;
  FT_UInt index = 0;
  for (void* f : faces) {
    index = FT_Get_Char_Index(static_cast<FT_Face>(f), ch);
    if (index != 0) {
      face = static_cast<FT_Face>(f);
      break;
    }
  }
  if (face == nullptr) return box();
  // The monospace font's advance is 0.6 em: a pixel size that fills the
  // cell's width less one dot of spacing, and its ascent and descent the
  // cell's height. A wide cell is square: its font at the cell's height.
  const int px = wide ? (font == 0 ? 22 : 16) : (font == 0 ? 19 : 14);
  const int baseline = font == 0 ? 19 : 13;
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(px));
  if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) return box();
  const FT_GlyphSlot g = face->glyph;
  const FT_Bitmap& bm = g->bitmap;
  const int ox =
      g->bitmap_left + std::max(0, (cell.width - 1 - static_cast<int>(g->advance.x >> 6)) / 2);
  const int oy = baseline - g->bitmap_top;
  for (unsigned y = 0; y < bm.rows; ++y) {
    const unsigned char* row = bm.buffer + static_cast<long>(y) * bm.pitch;
    for (unsigned x = 0; x < bm.width; ++x) {
      const bool on = bm.pixel_mode == FT_PIXEL_MODE_MONO
                          ? ((row[x >> 3] >> (7 - (x & 7))) & 1) != 0
                          : row[x] >= 128;
      if (on) b.set(ox + static_cast<int>(x), oy + static_cast<int>(y));
    }
  }
  return b;
}

}  // namespace qvp
