// Text frames, over both transports: the shared preamble and its tables, each
// command's modes and trailer, the longest texts, and the bytes of the text
// passed through.
#include <climits>
#include <string>

#include "fixtures.h"

namespace qtest {
namespace {

// ESC @, ESC a j, ESC 3 s, ESC t 16.
Bytes Preamble(uint8_t j, uint8_t s) {
  return concat({hex("1B 40 1B 61"), {j}, hex("1B 33"), {s}, hex("1B 74 10")});
}

// The frame of ImprimeTexto: preamble, ESC E e, ESC M f, the text, LF.
Bytes TextFrame(uint8_t j, uint8_t s, uint8_t e, uint8_t f, const Bytes& text) {
  return concat({Preamble(j, s), hex("1B 45"), {e}, hex("1B 4D"), {f}, text, hex("0A")});
}

// --- Exact frames of each command --------------------------------------------

struct TextCase {
  const char* name;
  int (*call)();
  const char* frame;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

const TextCase kTextCases[] = {
    {"texto_empty_all_zero", [] { return ImprimeTexto("", 0, 0, 0, 0); },
     "1B 40 1B 61 00 1B 33 20 1B 74 10 1B 45 00 1B 4D 00 0A"},
    {"texto_centre_fontB_48_bold", [] { return ImprimeTexto("AB", 1, 1, 2, 1); },
     "1B 40 1B 61 01 1B 33 30 1B 74 10 1B 45 01 1B 4D 01 41 42 0A"},
#if !QUILLMAR_EARLIER_BUILD
    // ESC d prints the line: no LF after it.
    {"lf_feeds_3", [] { return ImprimeTextoLF("AB", 2, 0, 5, 0, 3); },
     "1B 40 1B 61 02 1B 33 45 1B 74 10 1B 45 00 1B 4D 00 41 42 1B 64 03"},
    {"lf_feeds_0", [] { return ImprimeTextoLF("", 0, 0, 0, 0, 0); },
     "1B 40 1B 61 00 1B 33 20 1B 74 10 1B 45 00 1B 4D 00 1B 64 00"},
    {"upside_down", [] { return ImprimeTexto180("AB", 1, 0, 9, 1); },
     "1B 40 1B 61 01 1B 33 15 1B 74 10 1B 45 01 1B 4D 00 1B 7B 01 41 42 0A"},
    // No emphasis argument and no ESC E.
    {"reverse", [] { return ImprimeTextoInvertido("AB", 0, 1, 4); },
     "1B 40 1B 61 00 1B 33 40 1B 74 10 1B 4D 01 1D 42 01 41 42 0A"},
    {"formatted_double_size", [] { return ImprimeTxFormatado("AB", 1, 3, 5); },
     "1B 40 1B 61 01 1B 33 35 1B 74 10 1B 21 30 41 42 0A"},
    {"formatted_empty_code0_underline", [] { return ImprimeTxFormatado("", 0, 0, 0); },
     "1B 40 1B 61 00 1B 33 20 1B 74 10 1B 21 80 0A"},
    // The shared preamble maps its codes the same way for the formatted command.
    {"formatted_right_spacing_default", [] { return ImprimeTxFormatado("A", -1, 6, 2); },
     "1B 40 1B 61 02 1B 33 15 1B 74 10 1B 21 02 41 0A"},
#endif
};

class TextFrames : public TransportTableTest<TextCase> {};

TEST_P(TextFrames, SendsExactFrame) {
  const Bytes frame = hex(Case().frame);
  EXPECT_EQ(sent(), Case().call());
  EXPECT_EQ(to_hex(frame), to_hex(printer().take(frame.size())));
}

INSTANTIATE_TEST_SUITE_P(All, TextFrames, OnBothTransports(kTextCases), CaseName);

// --- The option tables, with the neighbours of their ranges -------------------

struct Row {
  int value;
  uint8_t expected;
};

class TextTables : public TransportTest {
 protected:
  // ImprimeTexto("X") with one argument varied; the rest at 0.
  void Check(const char* argument, const Row& r, int posicao, int fonte, int espaco, int negrito,
             const Bytes& frame) {
    SCOPED_TRACE(std::string(argument) + " " + std::to_string(r.value));
    EXPECT_EQ(sent(), ImprimeTexto("X", posicao, fonte, espaco, negrito));
    EXPECT_EQ(to_hex(frame), to_hex(printer().take(frame.size())));
  }
};

TEST_P(TextTables, Justification) {
  for (const Row& r : {Row{0, 0}, Row{1, 1}, Row{2, 2}, Row{7, 2}, Row{-1, 2}, Row{INT_MIN, 2}}) {
    Check("posicao", r, r.value, 0, 0, 0, TextFrame(r.expected, 0x20, 0, 0, hex("58")));
  }
}

TEST_P(TextTables, LineSpacing) {
  const Row rows[] = {{0, 32}, {1, 40}, {2, 48},  {3, 53},      {4, 64},
                      {5, 69}, {6, 21}, {-1, 21}, {INT_MAX, 21}};
  for (const Row& r : rows) {
    Check("espaco", r, 0, 0, r.value, 0, TextFrame(0, r.expected, 0, 0, hex("58")));
  }
}

TEST_P(TextTables, FontAndEmphasisFlags) {
  for (const Row& r : {Row{0, 0}, Row{1, 1}, Row{5, 1}, Row{-1, 1}}) {
    Check("fonte", r, 0, r.value, 0, 0, TextFrame(0, 0x20, 0, r.expected, hex("58")));
  }
  for (const Row& r : {Row{0, 0}, Row{1, 1}, Row{-3, 1}}) {
    Check("negrito", r, 0, 0, 0, r.value, TextFrame(0, 0x20, r.expected, 0, hex("58")));
  }
}

#if !QUILLMAR_EARLIER_BUILD
TEST_P(TextTables, FeedLinesSendsTheLowByte) {
  const Row rows[] = {{0, 0x00}, {255, 0xFF}, {256, 0x00}, {300, 0x2C}, {-1, 0xFF}};
  for (const Row& r : rows) {
    SCOPED_TRACE("linhas " + std::to_string(r.value));
    const Bytes frame =
        concat({Preamble(0, 0x20), hex("1B 45 00 1B 4D 00 58 1B 64"), {r.expected}});
    EXPECT_EQ(sent(), ImprimeTextoLF("X", 0, 0, 0, 0, r.value));
    EXPECT_EQ(to_hex(frame), to_hex(printer().take(frame.size())));
  }
}

// Format code 2 sends 02 (no mode bit) and 3 sends emphasis (08); the test is
// on formato - 1 unsigned, so 0 and every negative value select underline.
TEST_P(TextTables, FormatCode) {
  const Row rows[] = {{0, 0x80}, {1, 0x01}, {2, 0x02}, {3, 0x08},  {4, 0x10},
                      {5, 0x30}, {6, 0x80}, {7, 0x80}, {-1, 0x80}, {INT_MIN, 0x80}};
  for (const Row& r : rows) {
    SCOPED_TRACE("formato " + std::to_string(r.value));
    const Bytes frame = concat({Preamble(0, 0x20), hex("1B 21"), {r.expected}, hex("58 0A")});
    EXPECT_EQ(sent(), ImprimeTxFormatado("X", 0, 0, r.value));
    EXPECT_EQ(to_hex(frame), to_hex(printer().take(frame.size())));
  }
}
#endif

// --- The text itself ------------------------------------------------------------

// Line feeds, ESC and bytes above 7F reach the printer as they are, in one
// frame with one LF added at its end.
TEST_P(TextTables, TextBytesPassUnchanged) {
  const char text[] = "L1\nL2\x1B\x45\x01\xE9\x80\xFF";
  const Bytes body = text_bytes(text);
  const Bytes frame = TextFrame(0, 0x20, 0, 0, body);
  EXPECT_EQ(sent(), ImprimeTexto(text, 0, 0, 0, 0));
  EXPECT_EQ(to_hex(frame), to_hex(printer().take(frame.size())));
}

INSTANTIATE_TEST_SUITE_P(All, TextTables, OnBothTransports(), CaseName);

// --- Longest texts: the limit fills the 8192-byte buffer, one byte more and
// a null pointer are refused whole ------------------------------------------------

struct LongestCase {
  const char* name;
  int (*call)(const char*);
  size_t longest;
  size_t head;  // bytes before the text
};

void PrintTo(const LongestCase& c, std::ostream* os) { *os << c.name; }

const LongestCase kLongestCases[] = {
    {"texto", [](const char* t) { return ImprimeTexto(t, 0, 0, 0, 0); }, 8174, 17},
#if !QUILLMAR_EARLIER_BUILD
    {"lf", [](const char* t) { return ImprimeTextoLF(t, 0, 0, 0, 0, 1); }, 8172, 17},
    {"upside_down", [](const char* t) { return ImprimeTexto180(t, 0, 0, 0, 0); }, 8171, 20},
    {"reverse", [](const char* t) { return ImprimeTextoInvertido(t, 0, 0, 0); }, 8174, 17},
    {"formatted", [](const char* t) { return ImprimeTxFormatado(t, 0, 0, 1); }, 8177, 14},
#endif
};

class TextLongest : public TransportTableTest<LongestCase> {};

// A text whose every byte tells its position, so a cut or shifted copy shows.
std::string Pattern(size_t n) {
  std::string s(n, 'a');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(0x20 + i % 0xDF);
  return s;
}

TEST_P(TextLongest, LongestTextFillsTheBuffer) {
  const LongestCase& c = Case();
  const std::string text = Pattern(c.longest);
  EXPECT_EQ(sent(), c.call(text.c_str()));
  const Bytes got = printer().take(8192);
  ASSERT_EQ(8192u, got.size());
  EXPECT_EQ(text_bytes(text), Bytes(got.begin() + static_cast<long>(c.head),
                                    got.begin() + static_cast<long>(c.head + c.longest)));
}

TEST_P(TextLongest, OneByteMoreOrNullIsRefused) {
  const LongestCase& c = Case();
  EXPECT_EQ(0, c.call(Pattern(c.longest + 1).c_str()));
  EXPECT_EQ(0, c.call(nullptr));
  EXPECT_TRUE(printer().take().empty());
}

INSTANTIATE_TEST_SUITE_P(All, TextLongest, OnBothTransports(kLongestCases), CaseName);

}  // namespace
}  // namespace qtest
