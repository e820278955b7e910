// Text laid out in the paper's columns (qm_row, qm_columns, qm_rule): the
// bytes a memory: printer collects, counted as the printer prints them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillmar_printer.h"

namespace {

// Owns one memory: printer for a test's scope. The constructor leaves it in known modes with
// nothing collected, so a test can compare bytes() with the whole output of its calls. A copy
// would close the same handle twice, so it is made once and not passed around.
struct Printer {
  qm_printer* p = nullptr;
  explicit Printer(const char* options) {
    EXPECT_EQ(qm_open(&p, "memory:", options), QM_OK) << qm_error(nullptr);
    // Known modes (align left): no ESC a around the lines.
    EXPECT_EQ(qm_style(p, "reset"), QM_OK);
    // Drops the bytes the reset sent. Only the collected bytes go: the modes set by qm_style stay
    // in force, which the alignment and width tests below rely on.
    qm_memory_clear(p);
  }
  ~Printer() { qm_close(p); }
  std::string bytes() const {
    size_t n = 0;
    const unsigned char* b = qm_memory(p, &n);
    // The length must come from n: commands such as ESC a 0 hold zero bytes, at which a C string
    // would end.
    return b == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(b), n);
  }
};

// n must not be negative: the cast would turn it into an enormous length and the string
// constructor would throw.
std::string spaces(int n) { return std::string(static_cast<size_t>(n), ' '); }

struct ColumnsCase {
  const char* name;
  const char* options;  // qm_open's
  const char* style;    // qm_style's before, or ""
  const char* left;
  const char* right;
  std::string expected;  // the bytes after the style's
};

class Columns : public ::testing::TestWithParam<ColumnsCase> {};

TEST_P(Columns, FillTheLineOfTheFontInForce) {
  const ColumnsCase& c = GetParam();
  Printer pr(c.options);
  if (*c.style != '\0') {
    ASSERT_EQ(qm_style(pr.p, c.style), QM_OK);
  }
  // The style's bytes stay in the buffer, so the comparison starts behind them.
  const size_t before = pr.bytes().size();
  ASSERT_EQ(qm_columns(pr.p, c.left, c.right), QM_OK) << qm_error(pr.p);
  EXPECT_EQ(pr.bytes().substr(before), c.expected);
}

// The lines add up to the columns in force: 5 + 38 + 5 = 48, 5 + 54 + 5 = 64 in font B, 5 + 22 + 5
// = 32 on 58 mm paper. A right text of 31 still shares the line, after one space; the one of 36
// starts below the left text and wraps there, aligned right. The escapes are octal because they
// end after three digits, where \x10 would swallow the "Ca" of "Café".
const ColumnsCase kColumns[] = {
    {"font_a_80mm", "", "", "Total", "12,50", "Total" + spaces(38) + "12,50\n"},
    {"font_b_80mm", "", "font=b", "Total", "12,50", "Total" + spaces(54) + "12,50\n"},
    {"paper_58mm", "paper=58", "", "Total", "12,50", "Total" + spaces(22) + "12,50\n"},
    // Double width: 24 characters of two columns each.
    {"double_width", "", "width=2", "Total", "12,50", "Total" + spaces(14) + "12,50\n"},
    // "Café" is four columns though five bytes of UTF-8; é is 0xE9 in
    // Windows-1252, selected first.
    {"utf8_counted_by_characters", "", "", "Café", "2,50",
     "\033t\020Caf\351" + spaces(40) + "2,50\n"},
    // A left text too long wraps beside the right one, which stays on the
    // first line.
    {"left_wraps", "paper=58", "", "Chocolate cake with extra cream", "12,50",
     "Chocolate cake with extra  12,50\ncream" + spaces(27) + "\n"},
    {"right_too_wide", "paper=58", "", "Item", "a very long remark that fills a line",
     "Item" + spaces(28) + "\n" + spaces(1) + "a very long remark that fills a\n" + spaces(28) +
         "line\n"},
    {"empty_right", "paper=58", "", "Item", "", "Item" + spaces(28) + "\n"},
    {"empty_left_and_a_whole_line_right", "paper=58", "", "", "1234567890123456789012345678901",
     " 1234567890123456789012345678901\n"},
};
// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(All, Columns, ::testing::ValuesIn(kColumns),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Each character is three bytes of UTF-8 but two columns: counting bytes would leave 41 spaces,
// counting characters 45.
TEST(Columns, DoubleByteCharactersTakeTwoColumns) {
  Printer pr("double-byte=gb18030");
  ASSERT_EQ(qm_columns(pr.p, "中文", "1"), QM_OK) << qm_error(pr.p);
  // FS & and the GB18030 bytes, then 48 - 4 - 1 spaces.
  EXPECT_EQ(pr.bytes(), "\x1c&\xd6\xd0\xce\xc4" + spaces(43) + "1\n");
}

TEST(Columns, LeavesTheAlignmentInForce) {
  Printer pr("paper=58");
  ASSERT_EQ(qm_style(pr.p, "align=center"), QM_OK);
  qm_memory_clear(pr.p);
  ASSERT_EQ(qm_columns(pr.p, "A", "B"), QM_OK);
  // The line goes out aligned left, since its padding already places the text, and centring comes
  // back after it. The explicit length 3 keeps the zero byte of ESC a 0.
  EXPECT_EQ(pr.bytes(), std::string("\033a\x00", 3) + "A" + spaces(30) + "B\n\033a\x01");
}

TEST(Columns, RefusesNullAndSendsNothing) {
  Printer pr("");
  EXPECT_EQ(qm_columns(pr.p, nullptr, "x"), QM_EINVAL);
  EXPECT_EQ(qm_columns(pr.p, "x", nullptr), QM_EINVAL);
  EXPECT_EQ(qm_columns(nullptr, "x", "y"), QM_ENOTOPEN);
  EXPECT_EQ(pr.bytes(), "");
}

// The widths 3 + 17 + 4 + 8 fill the 32 columns. The space before "Espresso" is dropped at the
// start of its cell, "macchiato" wraps, and the cut cell loses "90" instead of taking a second
// line.
TEST(Row, CellsAlignWrapAndCut) {
  Printer pr("paper=58");  // 32 columns
  const qm_cell cells[] = {
      {"2", 3, QM_ALIGN_RIGHT, QM_CELL_WRAP},
      {" Espresso doppio macchiato", 17, QM_ALIGN_LEFT, QM_CELL_WRAP},
      {"ok", 4, QM_ALIGN_CENTER, QM_CELL_WRAP},
      {"1234567890", 8, QM_ALIGN_RIGHT, QM_CELL_CUT},
  };
  ASSERT_EQ(qm_row(pr.p, cells, 4), QM_OK) << qm_error(pr.p);
  EXPECT_EQ(pr.bytes(),
            "  2Espresso doppio   ok 12345678\n"
            "   macchiato                    \n");
}

// The tallest cell sets the row's height, here four lines, and the shorter cell is filled with
// spaces. The lines are 5 columns long: a row is not padded to the paper's width.
TEST(Row, BreaksAWordWiderThanItsCellAndKeepsLineBreaks) {
  Printer pr("paper=58");
  const qm_cell cells[] = {{"abcdefghij\nxy", 4, QM_ALIGN_LEFT, QM_CELL_WRAP},
                           {"|", 1, QM_ALIGN_LEFT, QM_CELL_WRAP}};
  ASSERT_EQ(qm_row(pr.p, cells, 2), QM_OK) << qm_error(pr.p);
  EXPECT_EQ(pr.bytes(), "abcd|\nefgh \nij   \nxy   \n");
}

TEST(Row, RefusesWhatDoesNotFitAndSendsNothing) {
  Printer pr("paper=58");
  const qm_cell too_wide[] = {{"a", 20, QM_ALIGN_LEFT, QM_CELL_WRAP},
                              {"b", 13, QM_ALIGN_LEFT, QM_CELL_WRAP}};
  EXPECT_EQ(qm_row(pr.p, too_wide, 2), QM_EINVAL);
  EXPECT_NE(std::string(qm_error(pr.p)).find("33 columns refused: the line holds 32"),
            std::string::npos)
      << qm_error(pr.p);
  // One fault in each cell: null text, no width, an unknown alignment, an unknown overflow mode.
  const qm_cell bad[][1] = {{{nullptr, 4, QM_ALIGN_LEFT, QM_CELL_WRAP}},
                            {{"a", 0, QM_ALIGN_LEFT, QM_CELL_WRAP}},
                            {{"a", 4, 3, QM_CELL_WRAP}},
                            {{"a", 4, QM_ALIGN_LEFT, 2}}};
  for (const auto& cell : bad) EXPECT_EQ(qm_row(pr.p, cell, 1), QM_EINVAL);
  EXPECT_EQ(qm_row(pr.p, nullptr, 1), QM_EINVAL);
  EXPECT_EQ(qm_row(pr.p, too_wide, 0), QM_EINVAL);
  // Nothing was cleared since the printer was opened, so this one check covers all the refusals
  // above.
  EXPECT_EQ(pr.bytes(), "");
}

// Wrapping cannot split a character, so no number of lines would make it fit.
TEST(Row, ACharacterWiderThanItsCellIsRefused) {
  Printer pr("double-byte=gb18030");
  const qm_cell cell[] = {{"中", 1, QM_ALIGN_LEFT, QM_CELL_WRAP}};
  EXPECT_EQ(qm_row(pr.p, cell, 1), QM_EINVAL);
  EXPECT_NE(std::string(qm_error(pr.p)).find("U+4E2D takes 2 columns"), std::string::npos)
      << qm_error(pr.p);
  EXPECT_EQ(pr.bytes(), "");
}

TEST(Row, AFailureInsideAJobRefusesTheJob) {
  Printer pr("paper=58");
  ASSERT_EQ(qm_begin(pr.p), QM_OK);
  ASSERT_EQ(qm_text(pr.p, "before\n"), QM_OK);
  const qm_cell too_wide[] = {{"a", 40, QM_ALIGN_LEFT, QM_CELL_WRAP}};
  EXPECT_EQ(qm_row(pr.p, too_wide, 1), QM_EINVAL);
  // qm_end reports the row's error, and the valid text queued before it is dropped too.
  EXPECT_EQ(qm_end(pr.p, 0), QM_EINVAL);
  EXPECT_EQ(pr.bytes(), "");
}

TEST(Row, DrawnTextIsMeasuredInDots) {
  // Hebrew is drawn (ESC * 33 columns of 24 dots): the spaces before it fill
  // what its drawing leaves of 20 columns of 12 dots.
  Printer pr("");
  const qm_cell cell[] = {{"שלום", 20, QM_ALIGN_RIGHT, QM_CELL_WRAP}};
  ASSERT_EQ(qm_row(pr.p, cell, 1), QM_OK) << qm_error(pr.p);
  const std::string b = pr.bytes();
  const size_t image = b.find("\x1b*\x21");
  if (image == std::string::npos) GTEST_SKIP() << "no font draws Hebrew here";
  // The count of dots is sent low byte first. Without the casts a byte from 0x80 up could be
  // sign-extended where char is signed.
  const int dots =
      static_cast<unsigned char>(b[image + 3]) | (static_cast<unsigned char>(b[image + 4]) << 8);
  // Rounded up to whole columns: 100 dots take 9, which leaves 11 spaces.
  const int drawn_columns = (dots + 11) / 12;
  // Each space is one byte, so the drawing's offset is the number of spaces, provided no other
  // command precedes it.
  EXPECT_EQ(static_cast<int>(image), 20 - drawn_columns);
  EXPECT_EQ(b.substr(0, image), spaces(20 - drawn_columns));
  EXPECT_EQ(b.back(), '\n');
}

TEST(Rule, RepeatsThePatternAcrossTheLine) {
  Printer pr("");
  ASSERT_EQ(qm_rule(pr.p, "-", 0), QM_OK);
  ASSERT_EQ(qm_rule(pr.p, "=-=", 0), QM_OK);  // 16 times in 48 columns
  std::string dashes = std::string(48, '-') + "\n";
  std::string pattern;
  for (int i = 0; i < 16; ++i) pattern += "=-=";
  EXPECT_EQ(pr.bytes(), dashes + pattern + "\n");

  Printer b("paper=58");
  ASSERT_EQ(qm_style(b.p, "font=b,width=2"), QM_OK);  // 42 columns of font B, 21 characters
  qm_memory_clear(b.p);
  ASSERT_EQ(qm_rule(b.p, "*", 0), QM_OK);
  EXPECT_EQ(b.bytes(), std::string(21, '*') + "\n");
}

TEST(Rule, ABoxDrawingCharacterGoesThroughItsCodeTable) {
  Printer pr("paper=58");
  ASSERT_EQ(qm_rule(pr.p, "─", 0), QM_OK) << qm_error(pr.p);
  const std::string b = pr.bytes();
  // ESC t n, then 32 bytes of the one character, then LF.
  ASSERT_EQ(b.size(), 3u + 32u + 1u);
  EXPECT_EQ(b.substr(0, 2), "\x1bt");
  // The table's number is left open: whichever table holds the character will do, as long as one
  // byte fills the line.
  EXPECT_EQ(b.substr(3, 32), std::string(32, b[3]));
  // A line of 32 replacement marks would pass the check above.
  EXPECT_NE(b[3], '?');
}

TEST(Rule, DrawnAcrossThePaper) {
  Printer pr("paper=58");
  ASSERT_EQ(qm_rule(pr.p, nullptr, 2), QM_OK) << qm_error(pr.p);
  // GS v 0 0, 48 bytes a row, 2 rows of black.
  EXPECT_EQ(pr.bytes(), std::string("\x1dv0\x00\x30\x00\x02\x00", 8) + std::string(96, '\xff'));
  EXPECT_EQ(qm_rule(pr.p, nullptr, 0), QM_EINVAL);
  EXPECT_EQ(qm_rule(pr.p, nullptr, 256), QM_EINVAL);

  // Closed by hand below; the checks in between are EXPECTs, so none of them returns early and
  // leaves it open.
  qm_printer* impact = nullptr;
  ASSERT_EQ(qm_open(&impact, "memory:", "model=TM-U220"), QM_OK);
  EXPECT_EQ(qm_rule(impact, nullptr, 2), QM_ENOSUPPORT);
  EXPECT_NE(std::string(qm_error(impact)).find("raster"), std::string::npos) << qm_error(impact);
  EXPECT_EQ(qm_rule(impact, "-", 0), QM_OK);  // a pattern needs only text
  qm_close(impact);
}

TEST(Rule, RefusesBadPatterns) {
  Printer pr("paper=58");
  EXPECT_EQ(qm_rule(pr.p, "", 0), QM_EINVAL);
  EXPECT_EQ(qm_rule(pr.p, "-\n", 0), QM_EINVAL);
  // One character more than the 32 columns.
  EXPECT_EQ(qm_rule(pr.p, std::string(33, '-').c_str(), 0), QM_EINVAL);
  EXPECT_EQ(pr.bytes(), "");
}

}  // namespace

namespace {

TEST(Columns, WithAllTextDrawnThePaddingIsThePrintersOwnSpaces) {
  // At triple width each space the printer prints takes three columns,
  // whatever a drawn space would take: the line is filled to within one
  // space of its end, never past it.
  Printer pr("text=draw");
  ASSERT_EQ(qm_style(pr.p, "width=3"), QM_OK);
  qm_memory_clear(pr.p);
  ASSERT_EQ(qm_columns(pr.p, "A", "B"), QM_OK) << qm_error(pr.p);
  const std::string b = pr.bytes();
  const size_t first = b.find("\x1b*\x21");
  if (first == std::string::npos) GTEST_SKIP() << "no font draws Latin here";
  int drawn = 0;  // columns of 12 dots the drawings take
  size_t spaces_sent = 0;
  // Steps over each drawing whole, 5 bytes of header and 3 for each column of dots, because a 0x20
  // in its data would otherwise count as a space.
  for (size_t i = 0; i < b.size();) {
    if (b.compare(i, 3, "\x1b*\x21") == 0) {
      const int dots =
          static_cast<unsigned char>(b[i + 3]) | (static_cast<unsigned char>(b[i + 4]) << 8);
      drawn += (dots + 11) / 12;
      i += 5 + static_cast<size_t>(dots) * 3;
    } else {
      spaces_sent += b[i] == ' ' ? 1 : 0;
      ++i;
    }
  }
  const int used = drawn + 3 * static_cast<int>(spaces_sent);
  EXPECT_LE(used, 48);
  // With drawings of 5 columns, 14 spaces reach 47; a fifteenth would reach 50, past the end.
  EXPECT_GT(used, 48 - 3);
}

}  // namespace
