// Page mode and the GS ( L / GS 8 L graphics, on the print engine alone:
// where the dots land, what is kept, what is refused, what is answered.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bitmap.h"
#include "bytes.h"
#include "font.h"
#include "harness.h"
#include "parser.h"
#include "renderer.h"

namespace {

using qtest::Bytes;
using qtest::operator+;

Bytes b(std::initializer_list<int> v) {
  Bytes out;
  for (int x : v) out.push_back(static_cast<uint8_t>(x));
  return out;
}
Bytes t(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes u16(int n) { return b({n & 0xFF, (n >> 8) & 0xFF}); }
Bytes area(int x, int y, int w, int h) {
  return b({0x1B, 'W'}) + u16(x) + u16(y) + u16(w) + u16(h);
}
Bytes gs_l(const Bytes& body) {
  return b({0x1D, '(', 'L'}) + u16(static_cast<int>(body.size())) + body;
}

struct Printed {
  qvp::Bitmap page;
  std::vector<std::string> notes;
  std::vector<uint8_t> replies;
};

Printed render(const Bytes& stream, const std::string& logos = "") {
  static qvp::Font font;
  qvp::RenderOptions o;
  o.logos_dir = logos;
  qvp::Renderer r(o, font);
  Printed out;
  for (const auto& c : qvp::parse_all(stream)) {
    r.apply(c, out.notes);
    const auto reply = r.take_replies();
    out.replies.insert(out.replies.end(), reply.begin(), reply.end());
  }
  r.finish_line();
  out.page = r.take_page();
  return out;
}

struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  bool empty() const { return x1 < 0; }
};
Box ink(const qvp::Bitmap& p) {
  Box box;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      if (!p.at(x, y)) continue;
      box.x0 = std::min(box.x0, x), box.y0 = std::min(box.y0, y);
      box.x1 = std::max(box.x1, x), box.y1 = std::max(box.y1, y);
    }
  }
  return box;
}

TEST(PageMode, EachDirectionStartsInItsCornerOfTheArea) {
  // A line of 20 cells (240 dots) in a 300 x 300 area at (100, 100).
  struct Case {
    int direction;
    bool near_left, near_top, across;  // across: wider than high
  };
  for (const Case& c : {Case{0, true, true, true}, Case{1, true, false, false},
                        Case{2, false, false, true}, Case{3, false, true, false}}) {
    const Printed r =
        render(b({0x1B, 'L'}) + area(100, 100, 300, 300) + b({0x1B, 'T', c.direction}) +
               t("ABCDEFGHIJKLMNOPQRST") + b({0x0A, 0x0C}));
    const Box box = ink(r.page);
    ASSERT_FALSE(box.empty()) << c.direction;
    EXPECT_EQ(400, r.page.height) << "the page down to the area's bottom";
    EXPECT_EQ(c.across, box.x1 - box.x0 > box.y1 - box.y0) << c.direction;
    // Within a cell's margin (the glyphs' ink starts a few dots into it).
    EXPECT_TRUE(c.near_left ? box.x0 < 108 : box.x1 > 391) << c.direction;
    EXPECT_TRUE(c.near_top ? box.y0 < 108 : box.y1 > 391) << c.direction;
    EXPECT_TRUE(box.x0 >= 100 && box.y0 >= 100 && box.x1 < 400 && box.y1 < 400) << c.direction;
  }
}

TEST(PageMode, OnlyFfAndEscFfPrintThePage) {
  const Bytes page = b({0x1B, 'L'}) + area(0, 0, 576, 100) + t("PAGE") + b({0x0A});
  EXPECT_EQ(0, render(page).page.height) << "no FF: nothing printed";
  EXPECT_EQ(100, render(page + b({0x0C})).page.height);
  EXPECT_EQ(0, render(page + b({0x1B, 'S'})).page.height) << "ESC S forgets the page";
  // So does ESC @, and the print area is the default one again.
  const Printed reset = render(page + b({0x1B, '@', 0x1B, 'L', 0x0C}));
  EXPECT_EQ(qvp::Renderer::kDefaultPageAreaRows, reset.page.height);
  EXPECT_TRUE(ink(reset.page).empty());
  // ESC FF prints and keeps it; CAN empties it; FF prints the emptied page.
  const Printed twice = render(page + b({0x1B, 0x0C, 0x18, 0x0C}));
  ASSERT_EQ(200, twice.page.height);
  EXPECT_LT(ink(twice.page).y1, 100);
  // ESC W and ESC T in standard mode wait for ESC L: the line goes on.
  const Box line = ink(render(t("AB") + area(0, 0, 100, 100) + b({0x1B, 'T', 1}) + t("CD\n")).page);
  EXPECT_GT(line.x1, 3 * 12);
  EXPECT_LT(line.y1, 24);
  // After FF the printer is back in standard mode: text prints at once.
  EXPECT_GT(render(page + b({0x0C}) + t("NEXT") + b({0x0A})).page.height, 100);
}

TEST(PageMode, PositionsAreBaselinesAndTheAreaClips) {
  // GS $ 60: the line's bottom on row 59; ESC $ 200: its first cell there.
  const Printed r = render(b({0x1B, 'L'}) + area(0, 0, 576, 100) +
                           b({0x1D, '$', 60, 0, 0x1B, '$', 200, 0}) + t("X") + b({0x0A, 0x0C}));
  const Box x = ink(r.page);
  EXPECT_LE(x.y1, 59);
  EXPECT_GE(x.y1, 50);
  EXPECT_GE(x.x0, 200);
  EXPECT_LT(x.x1, 212);
  // A raster taller than its area is cut at the area's edges.
  Bytes raster = b({0x1D, 'v', '0', 0}) + u16(10) + u16(200);
  raster.insert(raster.end(), 10 * 200, 0xFF);
  const Printed clipped = render(b({0x1B, 'L'}) + area(50, 20, 40, 60) + raster + b({0x0C}));
  const Box c = ink(clipped.page);
  EXPECT_EQ(50, c.x0);
  EXPECT_EQ(89, c.x1);
  EXPECT_EQ(20, c.y0);
  EXPECT_EQ(79, c.y1);
  // An area of no width is ignored, and says so.
  const Printed none = render(b({0x1B, 'L'}) + area(0, 0, 0, 50) + b({0x0C}));
  ASSERT_EQ(1u, none.notes.size());
  EXPECT_EQ(qvp::Renderer::kDefaultPageAreaRows, none.page.height);
}

// An 8 x 2 graphic, rows 0xF0 and 0x0F, under a key code.
Bytes define_nv(int k1, int k2) {
  return gs_l(b({48, 67, 48, k1, k2, 1, 8, 0, 2, 0, 49, 0xF0, 0x0F}));
}

TEST(Graphics, NvGraphicsAreKeptInTheLogosDirectoryAcrossRuns) {
  const std::string dir = vptest::temp_dir();
  const Printed defined = render(define_nv('L', '1') + define_nv('/', '2'), dir);
  EXPECT_TRUE(defined.notes.empty());
  EXPECT_TRUE(std::filesystem::exists(dir + "/nv-4C31.png"));
  EXPECT_TRUE(std::filesystem::exists(dir + "/nv-2F32.png")) << "a '/' in a key code is no path";
  // A fresh printer on the same directory prints them, at 2 x 2 here.
  const Printed printed = render(gs_l(b({48, 69, 'L', '1', 2, 2})), dir);
  ASSERT_EQ(4, printed.page.height);
  EXPECT_TRUE(printed.page.at(0, 0) && printed.page.at(7, 1) && !printed.page.at(8, 0));
  EXPECT_TRUE(printed.page.at(8, 2) && !printed.page.at(7, 3));
  // The key code list answers both; deleting one removes its file.
  const Printed listed = render(
      gs_l(b({48, 64, 'K', 'C'})) + gs_l(b({48, 66, 'L', '1'})) + gs_l(b({48, 64, 'K', 'C'})), dir);
  EXPECT_EQ(b({0x37, 0x72, 0x40, '/', '2', 'L', '1', 0, 0x37, 0x72, 0x40, '/', '2', 0}),
            listed.replies);
  EXPECT_FALSE(std::filesystem::exists(dir + "/nv-4C31.png"));
  // CLR deletes them all; a print of a deleted one is refused with a note.
  const Printed cleared =
      render(gs_l(b({48, 65, 'C', 'L', 'R'})) + gs_l(b({48, 69, '/', '2', 1, 1})), dir);
  EXPECT_EQ(0, cleared.page.height);
  ASSERT_EQ(1u, cleared.notes.size());
  EXPECT_NE(std::string::npos, cleared.notes[0].find("not defined")) << cleared.notes[0];
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  std::filesystem::remove_all(dir);
}

// A one-bit BMP of w x h dots (rows bottom up, each padded to 4 bytes),
// colour 0 black and colour 1 white as Windows writes them.
Bytes bmp(int w, int h, const std::vector<Bytes>& rows_top_down) {
  const int stride = (w + 31) / 32 * 4;
  Bytes f = t("BM");
  const auto u32 = [](uint32_t n) {
    return b({int(n & 255), int(n >> 8 & 255), int(n >> 16 & 255), int(n >> 24)});
  };
  const uint32_t size = 62 + static_cast<uint32_t>(stride * h);
  f = f + u32(size) + u32(0) + u32(62) + u32(40) + u32(static_cast<uint32_t>(w)) +
      u32(static_cast<uint32_t>(h)) + b({1, 0, 1, 0}) + u32(0) + u32(0) + u32(0) + u32(0) + u32(2) +
      u32(0) + b({0, 0, 0, 0, 255, 255, 255, 0});
  for (int y = h - 1; y >= 0; --y) {
    Bytes row = rows_top_down[static_cast<size_t>(y)];
    row.resize(static_cast<size_t>(stride), 0xFF);
    f = f + row;
  }
  return f;
}

TEST(Graphics, GsDDefinesGraphicsFromAOneBitBmp) {
  // 10 x 2: the top row black on its left 4 dots, the bottom row on dots 8 and 9
  // (bits of 0 are colour 0, black).
  const Bytes file = bmp(10, 2, {b({0x0F, 0xFF}), b({0xFF, 0x3F})});
  const Printed r = render(b({0x1D, 'D', 48, 83, 48, 'B', '1', 1, 49}) + file +
                           gs_l(b({48, 85, 'B', '1', 1, 1})));
  EXPECT_TRUE(r.notes.empty()) << r.notes[0];
  ASSERT_GE(r.page.height, 2);
  for (int x = 0; x < 10; ++x) {
    EXPECT_EQ(x < 4, r.page.at(x, 0) != 0) << x;
    EXPECT_EQ(x >= 8, r.page.at(x, 1) != 0) << x;
  }
  // A BMP of 24 bits a pixel is refused, and read past all the same.
  Bytes deep = bmp(8, 1, {b({0})});
  deep[28] = 24;
  const Printed refused = render(b({0x1D, 'D', 48, 67, 48, 'B', '2', 1, 49}) + deep + t("Y\n"));
  ASSERT_EQ(1u, refused.notes.size());
  EXPECT_NE(std::string::npos, refused.notes[0].find("one-bit")) << refused.notes[0];
}

TEST(Graphics, MemoryQueriesAndItsLimit) {
  // Capacity and what is left: 37h, the identifier, decimal digits, NUL.
  const std::string total = std::to_string(qvp::Renderer::kNvGraphicsBytes);
  const Printed q = render(define_nv('A', 'A') + gs_l(b({48, 48})) + gs_l(b({48, 51})));
  Bytes want = b({0x37, 0x30}) + t(total) + b({0, 0x37, 0x31}) +
               t(std::to_string(qvp::Renderer::kNvGraphicsBytes - 2)) + b({0});
  EXPECT_EQ(want, q.replies);
  // A graphic larger than the memory is refused whole; the one before stays.
  Bytes big = b({0x1D, '8', 'L'});
  const int w = 8192, h = 300;  // 307200 bytes
  const size_t n = 11 + static_cast<size_t>(w / 8) * h;
  for (int i = 0; i < 4; ++i) big.push_back(static_cast<uint8_t>(n >> (8 * i)));
  big = big + b({48, 67, 48, 'B', 'B', 1}) + u16(w) + u16(h) + b({49});
  big.insert(big.end(), static_cast<size_t>(w / 8) * h, 0xFF);
  const Printed r = render(define_nv('A', 'A') + big + gs_l(b({48, 64, 'K', 'C'})) +
                           gs_l(b({48, 69, 'A', 'A', 1, 1})));
  ASSERT_EQ(1u, r.notes.size());
  EXPECT_NE(std::string::npos, r.notes[0].find("memory")) << r.notes[0];
  EXPECT_EQ(b({0x37, 0x72, 0x40, 'A', 'A', 0}), r.replies);
  EXPECT_EQ(2, r.page.height);
}

TEST(Graphics, PrintBufferPlanesAddUpAndPrintOnce) {
  // Two planes of 8 x 1: 0xF0 in colour 1, 0x0F in colour 2: one black row.
  const Printed r = render(gs_l(b({48, 112, 48, 1, 1, 49, 8, 0, 1, 0, 0xF0})) +
                           gs_l(b({48, 112, 48, 1, 1, 50, 8, 0, 1, 0, 0x0F})) + gs_l(b({48, 50})) +
                           gs_l(b({48, 50})));
  ASSERT_EQ(1, r.page.height) << "the second print has nothing left";
  for (int x = 0; x < 8; ++x) EXPECT_TRUE(r.page.at(x, 0)) << x;
  EXPECT_FALSE(r.page.at(8, 0));
  // Refused: a colour out of range, data short of its size.
  const Printed refused =
      render(gs_l(b({48, 112, 48, 1, 1, 53, 8, 0, 1, 0, 0xFF})) +
             gs_l(b({48, 112, 48, 1, 1, 49, 16, 0, 2, 0, 0xFF})) + gs_l(b({48, 50})));
  EXPECT_EQ(2u, refused.notes.size());
  EXPECT_EQ(0, refused.page.height);
}

}  // namespace
