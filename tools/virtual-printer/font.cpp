#include "font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>

namespace qvp {
namespace {

// Windows-1252, 0x80 to 0x9F; 0 marks a byte without a character.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// PC437, 0x80 to 0xFF.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

}  // namespace

char32_t decode_byte(int table, uint8_t b) {
  if (b < 0x20) return 0xFFFD;
  if (b < 0x80) return b;
  if (table == 16) {
    if (b >= 0xA0) return b;
    const char16_t c = kCp1252High[b - 0x80];
    return c ? c : 0xFFFD;
  }
  return kCp437High[b - 0x80];
}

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

Font::Font(const std::string& path) {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return;
  library_ = lib;
  FT_Face face = nullptr;
  if (FT_New_Face(lib, path.c_str(), 0, &face) == 0) face_ = face;
}

Font::~Font() {
  if (face_) FT_Done_Face(static_cast<FT_Face>(face_));
  if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

const Bitmap& Font::glyph(int font, char32_t ch) {
  const auto key = std::make_pair(font, ch);
  auto it = cache_.find(key);
  if (it != cache_.end()) return it->second;
  if (cache_.size() > 4096) cache_.clear();  // bounded: a font has few glyphs in use
  return cache_.emplace(key, render(font, ch)).first->second;
}

Bitmap Font::render(int font, char32_t ch) {
  const CellSize cell = font == 0 ? kFontA : kFontB;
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
  if (!face_) return box();
  FT_Face face = static_cast<FT_Face>(face_);
  const FT_UInt index = FT_Get_Char_Index(face, ch);
  if (index == 0) return box();
  // The font's advance is 0.6 em: a pixel size that fills the cell's width
  // less one dot of spacing, and its ascent and descent the cell's height.
  const int px = font == 0 ? 19 : 14;
  const int baseline = font == 0 ? 19 : 13;
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(px));
  if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) return box();
  const FT_GlyphSlot g = face->glyph;
  const FT_Bitmap& bm = g->bitmap;
  const int ox = g->bitmap_left + std::max(0, (cell.width - 1 - static_cast<int>(g->advance.x >> 6)) / 2);
  const int oy = baseline - g->bitmap_top;
  for (unsigned y = 0; y < bm.rows; ++y) {
    const unsigned char* row = bm.buffer + static_cast<long>(y) * bm.pitch;
    for (unsigned x = 0; x < bm.width; ++x) {
      const bool on = bm.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[x >> 3] >> (7 - (x & 7))) & 1) != 0
                                                          : row[x] >= 128;
      if (on) b.set(ox + static_cast<int>(x), oy + static_cast<int>(y));
    }
  }
  return b;
}

}  // namespace qvp
