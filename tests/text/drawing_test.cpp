// Drawn text: Arabic and Hebrew come out right to left and joined, dot for
// dot as HarfBuzz draws them here; a left-to-right line keeps its printer
// text around the drawn run; what no table holds is drawn, never "?".
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <string>
#include <vector>

#include "bytes.h"
#include "core/profiles.h"
#include "core/text_drawing.h"
#include "core/text_encoding.h"

namespace {

using qtest::Bytes;
using qtest::text_bytes;
using qtest::to_hex;
using quillmar::TextDrawing;
using quillmar::TextState;

// A picture of `width` x 24 dots, one byte a dot.
struct Picture {
  int width = 0;
  std::vector<uint8_t> dots;
  bool operator==(const Picture& o) const { return width == o.width && dots == o.dots; }
};

std::string art(const Picture& p) {
  std::string s;
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < p.width; ++x) s += p.dots[static_cast<size_t>(y * p.width + x)] ? '#' : '.';
    s += '\n';
  }
  return s;
}

// The ESC * 33 bit images in `bytes` (24-dot columns, top dot in the high
// bit), joined; `rest` receives the other bytes.
Picture bit_images(const Bytes& bytes, Bytes* rest) {
  Picture p;
  std::vector<std::vector<uint8_t>> columns;
  for (size_t i = 0; i < bytes.size();) {
    if (i + 4 < bytes.size() && bytes[i] == 0x1B && bytes[i + 1] == '*' && bytes[i + 2] == 33) {
      const size_t n = bytes[i + 3] | (bytes[i + 4] << 8);
      i += 5;
      for (size_t c = 0; c < n && i + 3 <= bytes.size(); ++c, i += 3) {
        std::vector<uint8_t> col(24);
        for (int y = 0; y < 24; ++y) col[y] = (bytes[i + y / 8] >> (7 - y % 8)) & 1;
        columns.push_back(col);
      }
      continue;
    }
    if (rest != nullptr) rest->push_back(bytes[i]);
    ++i;
  }
  p.width = static_cast<int>(columns.size());
  p.dots.assign(columns.size() * 24, 0);
  for (size_t x = 0; x < columns.size(); ++x) {
    for (int y = 0; y < 24; ++y) p.dots[y * columns.size() + x] = columns[x][y];
  }
  return p;
}

// The text shaped by HarfBuzz in one direction and drawn glyph by glyph
// with FreeType's monochrome rasteriser, font A's size on its baseline.
Picture harfbuzz_picture(const std::u32string& text, hb_direction_t direction) {
  const std::string file = quillmar::drawing_font_for(text[0]);
  EXPECT_FALSE(file.empty());
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  FT_Init_FreeType(&lib);
  EXPECT_EQ(FT_New_Face(lib, file.c_str(), 0, &face), 0) << file;
  FT_Set_Pixel_Sizes(face, 0, quillmar::kDrawPixelsA);
  hb_font_t* font = hb_ft_font_create(face, nullptr);
  hb_buffer_t* buf = hb_buffer_create();
  hb_buffer_add_utf32(buf, reinterpret_cast<const uint32_t*>(text.data()),
                      static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
  hb_buffer_set_direction(buf, direction);
  hb_buffer_guess_segment_properties(buf);
  hb_shape(font, buf, nullptr, 0);
  unsigned n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
  long advance = 0;
  for (unsigned i = 0; i < n; ++i) advance += pos[i].x_advance;
  Picture p;
  p.width = static_cast<int>((advance + 63) / 64);
  p.dots.assign(static_cast<size_t>(p.width) * 24, 0);
  long pen = 0;
  for (unsigned i = 0; i < n; ++i) {
    FT_Load_Glyph(face, info[i].codepoint, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO);
    const FT_Bitmap& bm = face->glyph->bitmap;
    const long left = (pen + pos[i].x_offset + 32) / 64 + face->glyph->bitmap_left;
    const long top =
        quillmar::kDrawBaselineA - (pos[i].y_offset + 32) / 64 - face->glyph->bitmap_top;
    for (unsigned y = 0; y < bm.rows; ++y) {
      for (unsigned x = 0; x < bm.width; ++x) {
        const long px = left + x, py = top + y;
        if (px < 0 || px >= p.width || py < 0 || py >= 24) continue;
        if ((bm.buffer[y * bm.pitch + (x >> 3)] >> (7 - (x & 7))) & 1)
          p.dots[py * p.width + px] = 1;
      }
    }
    pen += pos[i].x_advance;
  }
  hb_buffer_destroy(buf);
  hb_font_destroy(font);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return p;
}

Bytes encode(const std::string& utf8, TextState s = {}, std::string* note = nullptr) {
  std::vector<uint8_t> out;
  quillmar::encode_text(quillmar::profile(1), s, utf8, out, note);
  return out;
}

TEST(Drawn, ArabicAndHebrewRightToLeftAndJoined) {
  struct Case {
    const char* utf8;
    std::u32string text;
  } cases[] = {
      {"שלום עולם", U"שלום עולם"},
      {"مرحبا بالعالم", U"مرحبا بالعالم"},
      {"سلام دنیا", U"سلام دنیا"},  // Persian
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    Bytes rest;
    std::string note;
    const Picture drawn = bit_images(encode(c.utf8, {}, &note), &rest);
    EXPECT_TRUE(rest.empty()) << to_hex(rest);  // a right-to-left line is drawn whole
    EXPECT_EQ(note, "");
    const Picture rtl = harfbuzz_picture(c.text, HB_DIRECTION_RTL);
    EXPECT_TRUE(drawn == rtl) << "drawn:\n" << art(drawn) << "HarfBuzz:\n" << art(rtl);
    // Not the letters in logical order, left to right.
    EXPECT_FALSE(drawn == harfbuzz_picture(c.text, HB_DIRECTION_LTR));
  }
  // Joined: the Arabic word is not its letters drawn one by one.
  Picture isolated;
  for (char32_t ch : std::u32string(U"مرحبا")) {
    const Picture one = harfbuzz_picture(std::u32string(1, ch), HB_DIRECTION_RTL);
    Picture joined;
    joined.width = one.width + isolated.width;
    joined.dots.assign(static_cast<size_t>(joined.width) * 24, 0);
    for (int y = 0; y < 24; ++y) {
      for (int x = 0; x < one.width; ++x)
        joined.dots[y * joined.width + x] = one.dots[y * one.width + x];
      for (int x = 0; x < isolated.width; ++x) {
        joined.dots[y * joined.width + one.width + x] = isolated.dots[y * isolated.width + x];
      }
    }
    isolated = joined;
  }
  EXPECT_FALSE(bit_images(encode("مرحبا"), nullptr) == isolated);
}

// In a left-to-right line only the right-to-left run is drawn, in its place.
TEST(Drawn, RunInsideALeftToRightLine) {
  Bytes rest;
  const Bytes bytes = encode("Total שלום ok\n");
  const Picture drawn = bit_images(bytes, &rest);
  EXPECT_EQ(to_hex(rest), to_hex(text_bytes("Total  ok\n")));
  EXPECT_TRUE(drawn == harfbuzz_picture(U"שלום", HB_DIRECTION_RTL)) << art(drawn);
  const size_t at = to_hex(bytes).find("1B 2A 21");
  EXPECT_EQ(at, to_hex(text_bytes("Total ")).size() + 1);
}

// Whatever no table holds is drawn: Thai, Devanagari, emoji; text=draw
// draws Latin too, and the band is as wide as the text size says.
TEST(Drawn, WhatNoTableHolds) {
  for (const char* text : {"สวัสดีครับ", "नमस्ते दुनिया", "☕ 😀"}) {
    SCOPED_TRACE(text);
    std::string note;
    Bytes rest;
    const Picture p = bit_images(encode(text, {}, &note), &rest);
    EXPECT_EQ(note, "");
    EXPECT_GT(p.width, 10);
    EXPECT_EQ(to_hex(rest).find("3F"), std::string::npos) << to_hex(rest);
  }
  TextState draw;
  draw.drawing = TextDrawing::kDraw;
  Bytes rest;
  const Picture hello = bit_images(encode("Hello", draw), &rest);
  EXPECT_TRUE(rest.empty());
  EXPECT_TRUE(hello == harfbuzz_picture(U"Hello", HB_DIRECTION_LTR));
  draw.width = 2;
  const Picture wide = bit_images(encode("Hello", draw), nullptr);
  EXPECT_EQ(wide.width, 2 * hello.width);
}

}  // namespace
