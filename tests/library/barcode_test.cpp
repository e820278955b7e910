// Linear barcode frames in both forms of GS k, over both transports: the
// settings tables, the symbology columns, the data passed through unchecked,
// the longest data.
#include <climits>
#include <string>

#include "fixtures.h"

namespace qtest {
namespace {

using BarcodeCall = int (*)(int, int, int, int, int, const char*);

struct BarcodeCase {
  const char* name;
  BarcodeCall call;
  int posicao, tipo, altura, largura, leitura;
  const char* texto;
  const char* frame;
};

void PrintTo(const BarcodeCase& c, std::ostream* os) { *os << c.name; }

const BarcodeCase kBarcodeCases[] = {
    {"nul_form", ImprimeCodigoBarras, 1, 2, 1, 2, 2, "A1",
     "1B 40 1B 61 01 1D 77 02 1D 68 32 1D 48 02 1D 6B 02 41 31 00 0A"},
    {"length_form", ImprimeCodigoBarras_C, 1, 2, 1, 2, 2, "A1",
     "1B 40 1B 61 01 1D 77 02 1D 68 32 1D 48 02 1D 6B 43 02 41 31 0A"},
    // The caller gives the code-set selector of CODE128 inside the data.
    {"code128_set_a", ImprimeCodigoBarras_C, 0, 8, 1, 2, 2, "{A123",
     "1B 40 1B 61 00 1D 77 02 1D 68 32 1D 48 02 1D 6B 49 05 7B 41 31 32 33 0A"},
    // Width 0 is not a width: it gives GS w 3.
    {"nul_form_all_zero", ImprimeCodigoBarras, 0, 0, 0, 0, 0, "A1",
     "1B 40 1B 61 00 1D 77 03 1D 68 20 1D 48 00 1D 6B 00 41 31 00 0A"},
    {"nul_form_empty", ImprimeCodigoBarras, 0, 0, 0, 0, 0, "",
     "1B 40 1B 61 00 1D 77 03 1D 68 20 1D 48 00 1D 6B 00 00 0A"},
    {"length_form_empty", ImprimeCodigoBarras_C, 0, 0, 0, 0, 0, "",
     "1B 40 1B 61 00 1D 77 03 1D 68 20 1D 48 00 1D 6B 41 00 0A"},
    // Letters for EAN-13 and bytes above 7F: the data is never checked.
    {"data_unchecked", ImprimeCodigoBarras_C, 2, 2, 2, 1, 3, "x\xE9\xFF",
     "1B 40 1B 61 02 1D 77 01 1D 68 50 1D 48 03 1D 6B 43 03 78 E9 FF 0A"},
};

// The earlier build has EAN-13 and EAN-8 the other way round in the
// length-prefixed form: m at offset 16 reads 68 for tipo 2 and 67 for 3.
Bytes Expected(const BarcodeCase& c) {
  Bytes frame = hex(c.frame);
  if (kEarlierBuild && c.call == ImprimeCodigoBarras_C && (c.tipo == 2 || c.tipo == 3)) {
    frame[16] = c.tipo == 2 ? 68 : 67;
  }
  return frame;
}

class BarcodeFrames : public TransportTableTest<BarcodeCase> {};

TEST_P(BarcodeFrames, SendsExactFrame) {
  const BarcodeCase& c = Case();
  const Bytes frame = Expected(c);
  EXPECT_EQ(sent(), c.call(c.posicao, c.tipo, c.altura, c.largura, c.leitura, c.texto));
  EXPECT_EQ(to_hex(frame), to_hex(printer().take(frame.size())));
}

INSTANTIATE_TEST_SUITE_P(All, BarcodeFrames, OnBothTransports(kBarcodeCases), CaseName);

// --- The option tables, with the neighbours of their ranges -------------------

struct Row {
  int value;
  uint8_t expected;
};

// The frame of both forms for data "1": settings, GS k m, data, trailer.
Bytes Frame(bool length_form, uint8_t j, uint8_t w, uint8_t h, uint8_t r, uint8_t m) {
  return concat(
      {BarcodeSettings(j, w, h, r), hex("1D 6B"), {m}, hex(length_form ? "01 31 0A" : "31 00 0A")});
}

class BarcodeTables : public TransportTest {
 protected:
  void Check(bool length_form, int posicao, int tipo, int altura, int largura, int leitura,
             const Bytes& frame) {
    SCOPED_TRACE(std::string(length_form ? "length form" : "nul form") + " posicao " +
                 std::to_string(posicao) + " tipo " + std::to_string(tipo) + " altura " +
                 std::to_string(altura) + " largura " + std::to_string(largura) + " leitura " +
                 std::to_string(leitura));
    const BarcodeCall call = length_form ? ImprimeCodigoBarras_C : ImprimeCodigoBarras;
    EXPECT_EQ(sent(), call(posicao, tipo, altura, largura, leitura, "1"));
    EXPECT_EQ(to_hex(frame), to_hex(printer().take(frame.size())));
  }
};

// One column per form: the NUL form stops at CODABAR (6), the length form at
// GS1-128 (74); every negative selector takes the last row.
TEST_P(BarcodeTables, Symbology) {
  const int tipos[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, -1, INT_MIN};
  const uint8_t nul[] = {0, 1, 2, 3, 4, 5, 6, 6, 6, 6, 6, 6, 6};
  const uint8_t length[] = {
      65, 66, kEarlierBuild ? 68 : 67, kEarlierBuild ? 67 : 68, 69, 70, 71, 72, 73, 74, 74, 74, 74};
  for (size_t i = 0; i < std::size(tipos); ++i) {
    Check(false, 0, tipos[i], 0, 1, 0, Frame(false, 0, 1, 0x20, 0, nul[i]));
    Check(true, 0, tipos[i], 0, 1, 0, Frame(true, 0, 1, 0x20, 0, length[i]));
  }
}

TEST_P(BarcodeTables, HeightWidthReadableJustification) {
  for (bool form : {false, true}) {
    const uint8_t m = form ? 65 : 0;
    for (const Row& r : {Row{0, 0x20}, Row{1, 0x32}, Row{2, 0x50}, Row{3, 0x50}, Row{-1, 0x50}}) {
      Check(form, 0, 0, r.value, 1, 0, Frame(form, 0, 1, r.expected, 0, m));
    }
    for (const Row& r : {Row{0, 3}, Row{1, 1}, Row{2, 2}, Row{3, 3}, Row{-1, 3}}) {
      Check(form, 0, 0, 0, r.value, 0, Frame(form, 0, r.expected, 0x20, 0, m));
    }
    for (const Row& r : {Row{0, 0}, Row{1, 1}, Row{2, 2}, Row{3, 3}, Row{4, 3}, Row{-1, 3}}) {
      Check(form, 0, 0, 0, 1, r.value, Frame(form, 0, 1, 0x20, r.expected, m));
    }
    for (const Row& r : {Row{0, 0}, Row{1, 1}, Row{2, 2}, Row{3, 2}, Row{-1, 2}}) {
      Check(form, r.value, 0, 0, 1, 0, Frame(form, r.expected, 1, 0x20, 0, m));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(All, BarcodeTables, OnBothTransports(), CaseName);

// --- Longest data ------------------------------------------------------------------

struct LongestCase {
  const char* name;
  BarcodeCall call;
  size_t longest;  // fills the buffer: longest + 19 bytes
  size_t head;     // bytes before the data
};

void PrintTo(const LongestCase& c, std::ostream* os) { *os << c.name; }

const LongestCase kLongest[] = {
    {"nul_form", ImprimeCodigoBarras, 91, 17},
    {"length_form", ImprimeCodigoBarras_C, 93, 18},
};

class BarcodeLongest : public TransportTableTest<LongestCase> {};

std::string Digits(size_t n) {
  std::string s(n, '0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('0' + i % 10);
  return s;
}

TEST_P(BarcodeLongest, LongestDataFillsTheBuffer) {
  const LongestCase& c = Case();
  const std::string data = Digits(c.longest);
  EXPECT_EQ(sent(), c.call(0, 4, 0, 1, 0, data.c_str()));
  const Bytes got = printer().take(c.longest + 19);
  ASSERT_EQ(c.longest + 19, got.size());
  EXPECT_EQ(to_hex(text_bytes(data)),
            to_hex(Bytes(got.begin() + static_cast<long>(c.head),
                         got.begin() + static_cast<long>(c.head + c.longest))));
  if (c.call == ImprimeCodigoBarras_C) {
    EXPECT_EQ(c.longest, got[17]);  // the length byte
  }
}

TEST_P(BarcodeLongest, OneByteMoreOrNullIsRefused) {
  const LongestCase& c = Case();
  EXPECT_EQ(0, c.call(0, 4, 0, 1, 0, Digits(c.longest + 1).c_str()));
  EXPECT_EQ(0, c.call(0, 4, 0, 1, 0, nullptr));
  EXPECT_TRUE(printer().take().empty());
}

INSTANTIATE_TEST_SUITE_P(All, BarcodeLongest, OnBothTransports(kLongest), CaseName);

}  // namespace
}  // namespace qtest
