// The print engine alone: commands to a page, checked on the page's dots
// and by decoding the symbols it draws.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bitmap.h"
#include "font.h"
#include "harness.h"
#include "parser.h"
#include "renderer.h"

namespace {

using qtest::Bytes;
using qtest::text_bytes;
using qtest::operator+;

Bytes bytes(std::initializer_list<int> v) {
  Bytes b;
  for (int x : v) b.push_back(static_cast<uint8_t>(x));
  return b;
}

struct Rendered {
  qvp::Bitmap page;
  std::vector<std::string> notes;
};

Rendered render(const Bytes& stream, int paper = 576) {
  static qvp::Font font;
  qvp::RenderOptions o;
  o.paper_width = paper;
  qvp::Renderer r(o, font);
  Rendered out;
  for (const auto& c : qvp::parse_all(stream)) r.apply(c, out.notes);
  r.finish_line();
  out.page = r.page();
  return out;
}

struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  bool empty() const { return x1 < 0; }
};
Box ink(const qvp::Bitmap& b) {
  Box box;
  for (int y = 0; y < b.height; ++y) {
    for (int x = 0; x < b.width; ++x) {
      if (b.at(x, y)) {
        box.x0 = std::min(box.x0, x);
        box.y0 = std::min(box.y0, y);
        box.x1 = std::max(box.x1, x);
        box.y1 = std::max(box.y1, y);
      }
    }
  }
  return box;
}

std::vector<std::string> decode(const qvp::Bitmap& b, const std::string& format) {
  return vptest::decode_luminance(qvp::to_luminance(b), b.width, b.height, format);
}

TEST(Render, JustificationPlacesTheLineOnThePaper) {
  const Bytes line = text_bytes("HELLO") + bytes({0x0A});
  const Box left = ink(render(bytes({0x1B, 'a', 0}) + line).page);
  const Box centre = ink(render(bytes({0x1B, 'a', 1}) + line).page);
  const Box right = ink(render(bytes({0x1B, 'a', 2}) + line).page);
  ASSERT_FALSE(left.empty());
  EXPECT_LT(left.x0, 4);
  EXPECT_NEAR((centre.x0 + centre.x1) / 2, 288, 8);
  EXPECT_GT(right.x1, 576 - 6);
  // Five cells of font A are 60 dots; on 58 mm paper the right edge is 384.
  EXPECT_NEAR(right.x1 - right.x0, 56, 4);
  EXPECT_GT(ink(render(bytes({0x1B, 'a', 2}) + line, 384).page).x1, 384 - 6);
}

TEST(Render, CellSizesAndScaling) {
  // 48 cells of font A fill an 80 mm line; a 49th wraps to the next line.
  const auto full = render(Bytes(48, 'M') + bytes({0x0A}));
  EXPECT_EQ(30, full.page.height);  // one line at the default spacing
  const auto wrapped = render(Bytes(49, 'M') + bytes({0x0A}));
  EXPECT_EQ(60, wrapped.page.height);
  // Font B: 64 cells a line.
  EXPECT_EQ(30, render(bytes({0x1B, 'M', 1}) + Bytes(64, 'M') + bytes({0x0A})).page.height);
  // GS ! 0x11 doubles both ways: a 48-dot line, 24 dots a cell.
  const auto big = render(bytes({0x1D, '!', 0x11}) + text_bytes("MM") + bytes({0x0A}));
  EXPECT_EQ(48, big.page.height);
  const Box b = ink(big.page);
  EXPECT_GT(b.x1 - b.x0, 24);
  EXPECT_LE(b.x1, 48);
  // ESC 3 n and ESC d n: the feed in dots.
  EXPECT_EQ(64 + 3 * 64,
            render(bytes({0x1B, '3', 64}) + text_bytes("A") + bytes({0x1B, 'd', 4})).page.height);
}

TEST(Render, UpsideDownIsTheLineTurnedHalfRound) {
  const Bytes line = text_bytes("Ag_q") + bytes({0x0A});
  const auto plain = render(line).page;
  const auto turned = render(bytes({0x1B, '{', 1}) + line).page;
  // Centred both: the turned line's dots are the plain ones rotated.
  const auto plain_c = render(bytes({0x1B, 'a', 1}) + line).page;
  const auto turned_c = render(bytes({0x1B, 'a', 1, 0x1B, '{', 1}) + line).page;
  ASSERT_EQ(plain_c.height, turned_c.height);
  const Box p = ink(plain_c), t = ink(turned_c);
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(p.x1 - p.x0, t.x1 - t.x0);
  int mismatches = 0;
  for (int y = 0; y <= p.y1 - p.y0; ++y) {
    for (int x = 0; x <= p.x1 - p.x0; ++x) {
      if (plain_c.at(p.x0 + x, p.y0 + y) != turned_c.at(t.x1 - x, t.y1 - y)) ++mismatches;
    }
  }
  EXPECT_EQ(0, mismatches);
  EXPECT_NE(plain.dots, turned.dots);
}

TEST(Render, ReverseEmphasisUnderlineAndReset) {
  auto count = [](const qvp::Bitmap& b) {
    size_t n = 0;
    for (auto d : b.dots) n += d;
    return n;
  };
  const Bytes line = text_bytes("abc") + bytes({0x0A});
  const size_t plain = count(render(line).page);
  EXPECT_GT(count(render(bytes({0x1B, 'E', 1}) + line).page), plain + plain / 4);
  // White on black: most of the three cells' 12 x 24 dots are black.
  EXPECT_GT(count(render(bytes({0x1D, 'B', 1}) + line).page), 3u * 12 * 24 / 2);
  // Underline: a full row under the three cells.
  const auto under = render(bytes({0x1B, '-', 1}) + line).page;
  int row = 0;
  for (int x = 0; x < 36; ++x) row += under.at(x, 23);
  EXPECT_EQ(36, row);
  // ESC @ returns every mode to its power-on value.
  EXPECT_EQ(
      plain,
      count(render(bytes({0x1B, 'E', 1, 0x1D, 'B', 1, 0x1B, '-', 2, 0x1B, '@'}) + line).page));
}

TEST(Render, CodeTablesDecodeTheHighHalf) {
  struct Case {
    int table;
    uint8_t byte;
    char32_t ch;
  };
  const std::vector<Case> cases = {
      {0, 0x80, U'\u00C7'},  {0, 0xE7, U'\u03C4'},  {0, 0xC6, U'\u255E'},   // PC437
      {2, 0xC6, U'\u00E3'},  {2, 0xD5, U'\u0131'},  {2, 0xFF, U'\u00A0'},   // PC850
      {3, 0x84, U'\u00E3'},  {3, 0x94, U'\u00F5'},  {3, 0x8E, U'\u00C3'},   // PC860
      {16, 0x80, U'\u20AC'}, {16, 0xE7, U'\u00E7'}, {16, 0x81, U'\uFFFD'},  // Windows-1252
      {7, 0xE7, U'\u03C4'},  // a table not known here reads as PC437
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.ch, qvp::decode_byte(c.table, c.byte)) << c.table << " " << +c.byte;
  EXPECT_EQ("Ação", qvp::to_utf8(16, reinterpret_cast<const uint8_t*>("A\xE7\xE3o"), 4));
  // "ação" in each table's own bytes draws the same letters.
  const auto in_table = [](int table, const Bytes& word) {
    return render(bytes({0x1B, 't', table}) + word + bytes({0x0A}));
  };
  const auto ansi = in_table(16, bytes({'a', 0xE7, 0xE3, 'o'}));
  EXPECT_EQ(ansi.page.dots, in_table(2, bytes({'a', 0x87, 0xC6, 'o'})).page.dots) << "PC850";
  EXPECT_EQ(ansi.page.dots, in_table(3, bytes({'a', 0x87, 0x84, 'o'})).page.dots) << "PC860";
  EXPECT_NE(ansi.page.dots, in_table(0, bytes({'a', 0x87, 0xC6, 'o'})).page.dots) << "PC437";
  EXPECT_TRUE(ansi.notes.empty());
  EXPECT_EQ(1u, in_table(7, bytes({'a'})).notes.size());
}

TEST(Render, Code128FollowsTheCodeSetSelectors) {
  struct Case {
    const char* what;
    Bytes data;
    std::string decoded;
  };
  // Every value of set C, twenty to a symbol (the paper is 576 dots wide).
  std::vector<Case> cases;
  for (int first = 0; first < 100; first += 20) {
    Case c{"set C", text_bytes("{C"), ""};
    for (int v = first; v < first + 20; ++v) {
      c.data.push_back(static_cast<uint8_t>(v));
      c.decoded += std::to_string(v / 10) + std::to_string(v % 10);
    }
    cases.push_back(c);
  }
  const std::vector<Case> more = {
      {"set B", text_bytes("{BHello, world {{x}"), "Hello, world {x}"},
      {"set A with control bytes", text_bytes("{AAB") + bytes({0x09}) + text_bytes("C"), "AB\tC"},
      {"B then C", text_bytes("{BNo.{C") + bytes({12, 34}), "No.1234"},
  };
  cases.insert(cases.end(), more.begin(), more.end());
  for (const auto& c : cases) {
    const Bytes frame =
        bytes({0x1B, 'a', 1, 0x1D, 'w', 2, 0x1D, 'k', 73, static_cast<int>(c.data.size())}) +
        c.data + bytes({0x0A});
    const auto r = render(frame);
    EXPECT_TRUE(r.notes.empty()) << c.what << ": " << (r.notes.empty() ? "" : r.notes[0]);
    EXPECT_EQ(std::vector<std::string>{c.decoded}, decode(r.page, "Code128")) << c.what;
  }
  // Set A takes no lower case: a shift to B gives "c" (not printed as "a").
  const auto shifted = render(bytes({0x1D, 'k', 73, 7}) + text_bytes("{AAB{Sc") + bytes({0x0A}));
  EXPECT_EQ(std::vector<std::string>{"ABc"}, decode(shifted.page, "Code128"));
}

TEST(Render, BarcodesThatCannotPrintLeaveANote) {
  struct Case {
    const char* what;
    Bytes frame;
  };
  const std::vector<Case> cases = {
      {"CODE128 without a selector", bytes({0x1D, 'k', 73, 3}) + text_bytes("123")},
      {"a byte above 99 in set C", bytes({0x1D, 'k', 73, 3}) + text_bytes("{C") + bytes({100})},
      {"EAN-13 of 5 digits", bytes({0x1D, 'k', 67, 5}) + text_bytes("12345")},
      {"EAN-13 with a wrong check digit", bytes({0x1D, 'k', 67, 13}) + text_bytes("7891234567890")},
      {"wider than the paper",
       bytes({0x1D, 'w', 6, 0x1D, 'k', 73, 30}) + text_bytes("{B") + Bytes(28, 'W')},
      {"QR print with nothing stored", bytes({0x1D, '(', 'k', 3, 0, 49, 81, 48})},
  };
  for (const auto& c : cases) {
    const auto r = render(c.frame);
    EXPECT_EQ(0, r.page.height) << c.what;
    ASSERT_EQ(1u, r.notes.size()) << c.what;
  }
}

TEST(Render, Gs1128PutsFnc1FirstAndEncodesPlainDigitsInSetC) {
  const Bytes frame = bytes({0x1B, 'a', 1, 0x1D, 'w', 2, 0x1D, 'k', 74, 18}) +
                      text_bytes("(01)07891234567895") + bytes({0x0A});
  const auto r = render(frame);
  ASSERT_TRUE(r.notes.empty());
  EXPECT_EQ(std::vector<std::string>{"0107891234567895"}, decode(r.page, "Code128"));
}

TEST(Render, QrStoredDataIsPrintedWithTheSettingsAsSent) {
  // Module size 5: the printed symbol is a whole number of 5-dot modules.
  const std::string data = "stored then printed";
  const Bytes frame =
      bytes({0x1D, '(', 'k', 3,  0,  49, 67,   5,   0x1D, '(',
             'k',  3,   0,   49, 69, 51, 0x1D, '(', 'k',  static_cast<int>(data.size() + 3),
             0,    49,  80,  48}) +
      text_bytes(data) + bytes({0x1D, '(', 'k', 3, 0, 49, 81, 48});
  const auto r = render(frame);
  ASSERT_TRUE(r.notes.empty());
  const Box b = ink(r.page);
  EXPECT_EQ(0, (b.x1 - b.x0 + 1) % 5);
  EXPECT_EQ(std::vector<std::string>{data}, decode(r.page, "QRCode"));
}

}  // namespace

namespace {

TEST(Render, APageStopsGrowingAtItsLimit) {
  Bytes stream;
  for (int i = 0; i < 400; ++i)
    stream = stream + bytes({0x1B, '3', 255}) + text_bytes("x") + bytes({0x1B, 'd', 255});
  const auto r = render(stream);
  EXPECT_EQ(qvp::Renderer::kMaxPageRows, r.page.height);
  EXPECT_EQ(1u, r.notes.size());
}

// One command past the limit, the last of its job: the transcript says the
// page was cut, whichever command filled it.
TEST(Render, ACommandThatFillsThePageSaysSo) {
  const std::string note =
      "page length limit of 16384 rows reached: the rest of the job is not drawn";
  const struct {
    const char* what;
    Bytes stream;
    int rows;
  } cases[] = {
      {"GS v 0 of 20000 rows",
       bytes({0x1D, 'v', '0', 0, 1, 0, 20000 & 0xFF, 20000 >> 8}) + Bytes(20000, 0x80), 16384},
      {"line feeds past the limit", bytes({0x1B, '3', 255}) + Bytes(70, 0x0A), 16384},
      {"GS v 0 one row short of it",
       bytes({0x1D, 'v', '0', 0, 1, 0, 16383 & 0xFF, 16383 >> 8}) + Bytes(16383, 0x80), 16383},
  };
  for (const auto& c : cases) {
    const auto r = render(c.stream);
    EXPECT_EQ(c.rows, r.page.height) << c.what;
    const bool full = c.rows == qvp::Renderer::kMaxPageRows;
    EXPECT_EQ(full ? std::vector<std::string>{note} : std::vector<std::string>{}, r.notes)
        << c.what;
  }
}

// A page's memory is handed to the next page once the first is gone: the
// next one starts white, whatever the first held, past its end too (rows
// drawn and then cut off by take_page) and in page mode.
TEST(Render, ANewPageIsWhiteWhateverThePageBeforeItHeld) {
  static qvp::Font font;
  qvp::RenderOptions o;
  o.paper_width = 576;
  qvp::Renderer r(o, font);
  std::vector<std::string> notes;
  auto apply = [&](const Bytes& stream) {
    for (const auto& c : qvp::parse_all(stream)) r.apply(c, notes);
    r.finish_line();
  };
  auto count_black = [](const qvp::Bitmap& b) {
    size_t n = 0;
    for (auto d : b.dots) n += d;
    return n;
  };
  // All black: a 72 x 300 raster, then a page-mode page drawn black too.
  const Bytes black =
      bytes({0x1D, 'v', '0', 0, 72, 0, 300 & 0xFF, 300 >> 8}) + Bytes(72 * 300, 0xFF);
  const Bytes page_mode = bytes({0x1B, 'L'}) + black + bytes({0x0C});
  for (int round = 0; round < 3; ++round) {
    apply(black + page_mode);
    {
      const qvp::Bitmap inked = r.take_page();
      ASSERT_GT(count_black(inked), 2u * 576 * 300 - 1) << "round " << round;
    }
    // As many rows again, nothing drawn on them.
    apply(bytes({0x1B, 'J', 255, 0x1B, 'J', 255, 0x1B, 'J', 255}));
    const qvp::Bitmap blank = r.take_page();
    EXPECT_GE(blank.height, 765) << "round " << round;
    EXPECT_EQ(0u, count_black(blank)) << "round " << round;
  }
}

// ESC * m nL nH with no columns: nothing to print, nothing read.
TEST(Render, ABitImageOfNoColumnsPrintsNothing) {
  for (int m : {0, 1, 32, 33}) {
    const auto r = render(bytes({0x1B, '*', m, 0, 0}) + text_bytes("x\n"));
    EXPECT_EQ(30, r.page.height) << "mode " << m;
    EXPECT_TRUE(r.notes.empty()) << "mode " << m;
  }
}

TEST(Render, AScaledRasterImageIsClippedToThePaper) {
  // 80 bytes (640 dots) by 2 rows, doubled both ways: the left 288 source
  // columns fill the 576 dots of the paper, each dot two by two.
  Bytes raster = bytes({0x1D, 'v', '0', 3, 80, 0, 2, 0});
  raster.resize(raster.size() + 160, 0xF0);
  const auto r = render(raster);
  ASSERT_EQ(4, r.page.height);
  int wrong = 0;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 576; ++x) wrong += r.page.at(x, y) != ((x / 2) % 8 < 4 ? 1 : 0);
  }
  EXPECT_EQ(0, wrong);
}

}  // namespace

namespace {

// FS q n, then each image: xL xH yL yH and its columns of bytes.
struct Image {
  int xs, ys;  // in units of 8 dots
  uint8_t (*byte)(int column, int row_byte);
};
Bytes define_images(const std::vector<Image>& images) {
  Bytes b = bytes({0x1C, 'q', static_cast<int>(images.size())});
  for (const Image& im : images) {
    b = b + bytes({im.xs & 0xFF, im.xs >> 8, im.ys & 0xFF, im.ys >> 8});
    for (int x = 0; x < im.xs * 8; ++x) {
      for (int k = 0; k < im.ys; ++k) b.push_back(im.byte(x, k));
    }
  }
  return b;
}
// The dots an image prints, scaled by sx, sy.
qvp::Bitmap expected_dots(const Image& im, int sx = 1, int sy = 1) {
  qvp::Bitmap b(im.xs * 8 * sx, im.ys * 8 * sy);
  for (int y = 0; y < b.height; ++y) {
    for (int x = 0; x < b.width; ++x) {
      b.set(x, y, (im.byte(x / sx, y / sy / 8) >> (7 - (y / sy) % 8)) & 1);
    }
  }
  return b;
}
bool page_starts_with(const qvp::Bitmap& page, const qvp::Bitmap& want) {
  if (page.height < want.height) return false;
  for (int y = 0; y < want.height; ++y) {
    for (int x = 0; x < page.width; ++x) {
      if (page.at(x, y) != want.at(x, y)) return false;
    }
  }
  return true;
}

// Stripes two dots wide, and a diagonal-ish pattern that tells rows apart.
const Image kStripes{2, 1, [](int x, int) -> uint8_t { return (x / 2) % 2 ? 0xFF : 0x00; }};
const Image kSteps{3, 2, [](int x, int k) -> uint8_t {
                     return static_cast<uint8_t>(k == 0 ? 0x80 >> (x % 8) : (x % 3 ? 0x0F : 0xF1));
                   }};

TEST(Render, StoredImagesDefinedByFsQArePrintedByFsP) {
  const Bytes define = define_images({kStripes, kSteps});
  auto r = render(define + bytes({0x1C, 'p', 2, 0}));
  ASSERT_EQ(
      (std::vector<std::string>{"stored image 1: 16 x 8 dots", "stored image 2: 24 x 16 dots"}),
      r.notes);
  EXPECT_EQ(16, r.page.height);
  EXPECT_TRUE(page_starts_with(r.page, expected_dots(kSteps)));
  // Mode 3 doubles both ways; modes and '0'..'3' as in FS p.
  r = render(define + bytes({0x1C, 'p', 1, '3'}));
  EXPECT_EQ(16, r.page.height);
  EXPECT_TRUE(page_starts_with(r.page, expected_dots(kStripes, 2, 2)));
  // A number not defined prints the frame that says so, with a note.
  r = render(define + bytes({0x1C, 'p', 3, 0}));
  EXPECT_EQ(72, r.page.height);
  EXPECT_EQ("stored image 3 is not defined: a frame reading \"LOGO 3\" printed in its place",
            r.notes.back());
  // Without FS q or a logos directory, every stored image is such a frame.
  r = render(bytes({0x1C, 'p', 1, 0}));
  EXPECT_EQ(72, r.page.height);
  EXPECT_EQ(1u, r.notes.size());
}

TEST(Render, AnFsQThatCannotBeStoredKeepsTheImagesBefore) {
  const Bytes first = define_images({kStripes});
  Bytes too_big = bytes({0x1C, 'q', 1, 0xFF, 0x03, 0x20, 0x01});  // 1023 x 288 units: 2.3 MB
  too_big.resize(too_big.size() + 1023 * 288 * 8, 0xFF);
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"no image", bytes({0x1C, 'q', 0})},
      {"an image 0 units wide", define_images({kSteps, {0, 1, kStripes.byte}})},
      {"an image over 288 units tall", define_images({{1, 289, kStripes.byte}})},
      {"more than the memory holds", too_big},
  };
  for (const auto& [what, bad] : cases) {
    const auto r = render(first + bad + bytes({0x1C, 'p', 1, 0}));
    ASSERT_EQ(2u, r.notes.size()) << what;
    EXPECT_NE(std::string::npos, r.notes[1].find("the images stored before are kept")) << what;
    EXPECT_TRUE(page_starts_with(r.page, expected_dots(kStripes))) << what;
  }
}

TEST(Render, StoredImagesAreTheFilesOfTheLogosDirectory) {
  const std::string dir = vptest::temp_dir();
  std::ofstream(dir + "/3.png") << "an old logo";
  std::ofstream(dir + "/notes.txt") << "not a logo";
  static qvp::Font font;
  qvp::RenderOptions o;
  o.logos_dir = dir;
  std::vector<std::string> notes;
  {
    qvp::Renderer r(o, font);
    for (const auto& c : qvp::parse_all(define_images({kStripes, kSteps}))) r.apply(c, notes);
  }
  EXPECT_EQ(2u, notes.size());
  qvp::Bitmap file;
  ASSERT_TRUE(qvp::read_png(dir + "/2.png", &file));
  EXPECT_EQ(expected_dots(kSteps).dots, file.dots);
  EXPECT_FALSE(std::ifstream(dir + "/3.png")) << "FS q replaces every stored image";
  EXPECT_TRUE(std::ifstream(dir + "/notes.txt"));
  // The next run prints them from the directory.
  qvp::Renderer next(o, font);
  for (const auto& c : qvp::parse_all(bytes({0x1C, 'p', 1, 0}))) next.apply(c, notes);
  EXPECT_TRUE(page_starts_with(next.page(), expected_dots(kStripes)));
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

TEST(Render, PicturesAreWrittenAsOneBitPngsThatReadBackDotForDot) {
  const std::string dir = vptest::temp_dir();
  for (int width : {1, 8, 13, 576}) {
    qvp::Bitmap b(width, 5);
    for (size_t i = 0; i < b.dots.size(); ++i) b.dots[i] = (i * 7 + i / 3) % 5 < 2;
    const std::string path = dir + "/" + std::to_string(width) + ".png";
    std::string error;
    ASSERT_TRUE(qvp::write_png(path, b, &error)) << error;
    const std::string file = vptest::read_file(path);
    ASSERT_GT(file.size(), 25u);
    EXPECT_EQ(1, file[24]) << "bit depth, width " << width;
    qvp::Bitmap back;
    ASSERT_TRUE(qvp::read_png(path, &back));
    EXPECT_EQ(b.dots, back.dots) << "width " << width;
  }
  // Nothing is left under another name, and a failed write leaves nothing.
  EXPECT_EQ(4, std::distance(std::filesystem::directory_iterator(dir), {}));
  EXPECT_FALSE(qvp::write_png(dir + "/missing/x.png", qvp::Bitmap(8, 8)));
  std::filesystem::remove_all(dir);
}

// Pictures of every kind of row the PNG writer packs differently read back
// dot for dot: white runs longer than one match (258 bytes) by 1 and 2,
// rows repeating the row above, noise with no match at all, and widths that
// end inside a byte.
TEST(Render, EveryKindOfRowReadsBackFromItsPng) {
  const std::string dir = vptest::temp_dir();
  uint32_t seed = 99;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  struct Case {
    const char* what;
    int width, height;
    int kind;  // 0 white, 1 noise, 2 stripes repeated, 3 a text-like band, 4 one dot
  } cases[] = {
      {"white", 576, 300, 0},
      {"white, 2057 bytes", 8 * 2056 - 8, 1, 0},
      {"white, 2058 bytes", 8 * 2057 - 8, 1, 0},
      {"noise", 576, 40, 1},
      {"noise, odd width", 13, 70, 1},
      {"repeated rows", 577, 90, 2},
      {"band", 4096, 24, 3},
      {"one dot", 1, 1, 4},
      {"one dot, wide", 4095, 3, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qvp::Bitmap b(c.width, c.height);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        bool v = false;
        if (c.kind == 1) v = next() % 2 == 1;
        if (c.kind == 2) v = (x / 3 + y / 30) % 2 == 1;
        if (c.kind == 3) v = x % 12 < 9 && y > 3 && y < 20 && next() % 3 == 0;
        if (c.kind == 4) v = x == c.width - 1 && y == c.height - 1;
        b.dots[b.index(x, y)] = v ? 1 : 0;
      }
    }
    const std::string path = dir + "/page.png";
    std::string error;
    ASSERT_TRUE(qvp::write_png(path, b, &error)) << error;
    qvp::Bitmap back;
    ASSERT_TRUE(qvp::read_png(path, &back, 1 << 15, 1 << 15));
    EXPECT_EQ(back.width, b.width);
    EXPECT_TRUE(back.dots == b.dots);
  }
  std::filesystem::remove_all(dir);
}

// Blits, plain and scaled, onto a page that has dots already: the same dots
// as one at a time by the rule, for sources that fall off each side and for
// a right limit inside the page.
TEST(Bitmaps, BlitsAreTheDotsByTheRule) {
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  auto random_bitmap = [&](int w, int h, int one_in) {
    qvp::Bitmap b(w, h);
    for (auto& d : b.dots) d = next() % one_in == 0 ? 1 : 0;
    return b;
  };
  const qvp::Bitmap src = random_bitmap(37, 11, 3);
  const qvp::Bitmap page = random_bitmap(120, 60, 7);
  struct Case {
    int x, y, sx, sy, x_end;
  } cases[] = {{0, 0, 1, 1, 120}, {5, 3, 1, 1, 120},  {-4, -2, 1, 1, 120}, {100, 55, 1, 1, 120},
               {3, 1, 2, 1, 120}, {-5, 2, 3, 2, 120}, {7, -3, 2, 3, 60},   {90, 40, 4, 4, 110},
               {-1, 0, 8, 1, 50}, {2, 2, 1, 5, 30},   {0, 0, 2, 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "at " << c.x << "," << c.y << " scaled " << c.sx << "x"
                                    << c.sy << " left of " << c.x_end);
    qvp::Bitmap want = page;
    for (int ty = 0; ty < want.height; ++ty) {
      for (int tx = 0; tx < std::min(want.width, c.x_end); ++tx) {
        const int u = tx - c.x, v = ty - c.y;
        if (u < 0 || v < 0 || u >= src.width * c.sx || v >= src.height * c.sy) continue;
        want.dots[want.index(tx, ty)] |= src.at(u / c.sx, v / c.sy);
      }
    }
    qvp::Bitmap got = page;
    got.blit_scaled(src, c.x, c.y, c.sx, c.sy, c.x_end);
    EXPECT_TRUE(got.dots == want.dots) << "blit_scaled";
    if (c.sx == 1 && c.sy == 1 && c.x_end == 120) {
      qvp::Bitmap plain = page;
      plain.blit(src, c.x, c.y);
      EXPECT_TRUE(plain.dots == want.dots) << "blit";
    }
  }
}

}  // namespace
