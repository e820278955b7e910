// Two-dimensional symbols, over both transports: QR method 1 (GS ( k), and
// the GS Z / ESC Z frame of QR method 2, PDF417 and DataMatrix: parameter
// tables, length fields, longest data.
#include <climits>
#include <string>

#include "fixtures.h"

#if !QUILLMAR_EARLIER_BUILD  // the earlier build has none of these exports

namespace qtest {
namespace {

using SymbolCall = int (*)(int, int, int, int, const char*);

// --- Exact frames --------------------------------------------------------------

struct SymbolCase {
  const char* name;
  SymbolCall call;
  int posicao, a, b, c;
  const char* texto;
  const char* frame;
};

void PrintTo(const SymbolCase& c, std::ostream* os) { *os << c.name; }

const SymbolCase kSymbolCases[] = {
    // Two zero bytes after the print command, then LF.
    {"qr_method1", ImprimeQRCODE_M1, 1, 1, 4, 0, "AB",
     "1B 40 1B 61 01 1D 28 6B 04 00 31 41 31 00 1D 28 6B 03 00 31 43 04 1D 28 6B 03 00 31 45 30 "
     "1D 28 6B 05 00 31 50 30 41 42 1D 28 6B 03 00 31 51 30 00 00 0A"},
    {"qr_method1_empty", ImprimeQRCODE_M1, 0, 2, 1, 3, "",
     "1B 40 1B 61 00 1D 28 6B 04 00 31 41 32 00 1D 28 6B 03 00 31 43 01 1D 28 6B 03 00 31 45 33 "
     "1D 28 6B 03 00 31 50 30 1D 28 6B 03 00 31 51 30 00 00 0A"},
    // Method 2 sends model, level, size, and nothing after the data.
    {"qr_method2", ImprimeQRCODE_M2, 1, 1, 4, 0, "AB",
     "1B 40 1B 61 01 1D 5A 02 1B 5A 31 4C 04 02 00 41 42"},
    {"qr_method2_empty", ImprimeQRCODE_M2, 2, 2, 6, 2, "",
     "1B 40 1B 61 02 1D 5A 02 1B 5A 32 51 06 00 00"},
    // PDF417 sends columns, level, ratio: the level before the ratio.
    {"pdf417", ImprimePDF417_M2, 1, 5, 3, 2, "AB",
     "1B 40 1B 61 01 1D 5A 00 1B 5A 05 02 03 02 00 41 42"},
    {"datamatrix", ImprimeDataMatrix_M2, 1, 1, 1, 1, "AB",
     "1B 40 1B 61 01 1D 5A 01 1B 5A 01 08 01 02 00 41 42"},
    {"datamatrix_empty", ImprimeDataMatrix_M2, -1, 0, 0, 0, "",
     "1B 40 1B 61 02 1D 5A 01 1B 5A 00 00 07 00 00"},
    // Bytes above 7F pass unchanged.
    {"data_unchanged", ImprimePDF417_M2, 0, 1, 1, 0, "\x80\xE9\xFF\n",
     "1B 40 1B 61 00 1D 5A 00 1B 5A 01 00 01 04 00 80 E9 FF 0A"},
};

class SymbolFrames : public TransportTableTest<SymbolCase> {};

TEST_P(SymbolFrames, SendsExactFrame) {
  const SymbolCase& c = Case();
  const Bytes frame = hex(c.frame);
  EXPECT_EQ(sent(), c.call(c.posicao, c.a, c.b, c.c, c.texto));
  EXPECT_EQ(to_hex(frame), to_hex(printer().take(frame.size())));
}

INSTANTIATE_TEST_SUITE_P(All, SymbolFrames, OnBothTransports(kSymbolCases), CaseName);

// --- Parameter tables, with the neighbours of their ranges --------------------

// Method 1 frame for data "Z".
Bytes QrMethod1(uint8_t j, uint8_t model, uint8_t size, uint8_t level) {
  return concat({hex("1B 40 1B 61"),
                 {j},
                 hex("1D 28 6B 04 00 31 41"),
                 {model},
                 hex("00 1D 28 6B 03 00 31 43"),
                 {size},
                 hex("1D 28 6B 03 00 31 45"),
                 {level},
                 hex("1D 28 6B 04 00 31 50 30 5A 1D 28 6B 03 00 31 51 30 00 00 0A")});
}

// GS Z / ESC Z frame for data "Z".
Bytes Symbol(uint8_t j, uint8_t type, uint8_t p1, uint8_t p2, uint8_t p3) {
  return concat(
      {hex("1B 40 1B 61"), {j}, hex("1D 5A"), {type}, hex("1B 5A"), {p1, p2, p3}, hex("01 00 5A")});
}

class SymbolTables : public TransportTest {
 protected:
  void Check(SymbolCall call, const char* name, int posicao, int a, int b, int c,
             const Bytes& frame) {
    SCOPED_TRACE(std::string(name) + "(" + std::to_string(posicao) + ", " + std::to_string(a) +
                 ", " + std::to_string(b) + ", " + std::to_string(c) + ")");
    EXPECT_EQ(sent(), call(posicao, a, b, c, "Z"));
    EXPECT_EQ(to_hex(frame), to_hex(printer().take(frame.size())));
  }
};

// One column per method: method 1 takes every model but 1 as model 2 and
// reads the level as digits, method 2 sends 0 for an unknown model and the
// level as letters; the size column is the same.
TEST_P(SymbolTables, QrModelSizeLevel) {
  struct Model {
    int value;
    uint8_t m1, m2;
  };
  for (const Model& r : {Model{1, '1', '1'}, Model{2, '2', '2'}, Model{0, '2', 0}, Model{3, '2', 0},
                         Model{-1, '2', 0}, Model{INT_MIN, '2', 0}}) {
    Check(ImprimeQRCODE_M1, "M1 modelo", 0, r.value, 1, 0, QrMethod1(0, r.m1, 1, '0'));
    Check(ImprimeQRCODE_M2, "M2 modelo", 0, r.value, 1, 0, Symbol(0, 2, r.m2, 'L', 1));
  }
  struct Size {
    int value;
    uint8_t size;
  };
  for (const Size& r : {Size{0, 7}, Size{1, 1}, Size{2, 2}, Size{5, 5}, Size{6, 6}, Size{7, 7},
                        Size{8, 7}, Size{-1, 7}}) {
    Check(ImprimeQRCODE_M1, "M1 tamanho", 0, 1, r.value, 0, QrMethod1(0, '1', r.size, '0'));
    Check(ImprimeQRCODE_M2, "M2 tamanho", 0, 1, r.value, 0, Symbol(0, 2, '1', 'L', r.size));
  }
  struct Level {
    int value;
    uint8_t m1, m2;
  };
  for (const Level& r : {Level{0, '0', 'L'}, Level{1, '1', 'M'}, Level{2, '2', 'Q'},
                         Level{3, '3', 'H'}, Level{4, '3', 'H'}, Level{-1, '3', 'H'}}) {
    Check(ImprimeQRCODE_M1, "M1 nivel", 0, 1, 1, r.value, QrMethod1(0, '1', 1, r.m1));
    Check(ImprimeQRCODE_M2, "M2 nivel", 0, 1, 1, r.value, Symbol(0, 2, '1', r.m2, 1));
  }
  for (int posicao : {1, 2, -1}) {
    const uint8_t j = posicao == 1 ? 1 : 2;
    Check(ImprimeQRCODE_M1, "M1 posicao", posicao, 1, 1, 0, QrMethod1(j, '1', 1, '0'));
    Check(ImprimeQRCODE_M2, "M2 posicao", posicao, 1, 1, 0, Symbol(j, 2, '1', 'L', 1));
  }
}

struct Row {
  int value;
  uint8_t expected;
};

TEST_P(SymbolTables, Pdf417ColumnsRatioLevel) {
  // ImprimePDF417_M2(posicao, colunas, relacao, nivel); ESC Z columns, level, ratio.
  for (const Row& r :
       {Row{0, 30}, Row{1, 1}, Row{2, 2}, Row{29, 29}, Row{30, 30}, Row{31, 30}, Row{-1, 30}}) {
    Check(ImprimePDF417_M2, "colunas", 0, r.value, 1, 0, Symbol(0, 0, r.expected, 0, 1));
  }
  for (const Row& r : {Row{0, 6}, Row{1, 1}, Row{5, 5}, Row{6, 6}, Row{7, 6}, Row{-1, 6}}) {
    Check(ImprimePDF417_M2, "relacao", 0, 1, r.value, 0, Symbol(0, 0, 1, 0, r.expected));
  }
  for (const Row& r :
       {Row{0, 0}, Row{1, 1}, Row{7, 7}, Row{8, 8}, Row{9, 8}, Row{-1, 8}, Row{INT_MAX, 8}}) {
    Check(ImprimePDF417_M2, "nivel", 0, 1, 1, r.value, Symbol(0, 0, 1, r.expected, 1));
  }
}

TEST_P(SymbolTables, DataMatrixHeightWidthSize) {
  // ImprimeDataMatrix_M2(posicao, altura, largura, tamanho); width 1 gives 8.
  for (const Row& r : {Row{0, 0}, Row{1, 1}, Row{3, 3}, Row{4, 4}, Row{5, 4}, Row{-1, 4}}) {
    Check(ImprimeDataMatrix_M2, "altura", 0, r.value, 0, 1, Symbol(0, 1, r.expected, 0, 1));
  }
  for (const Row& r :
       {Row{0, 0}, Row{1, 8}, Row{2, 9}, Row{3, 10}, Row{4, 11}, Row{5, 11}, Row{-1, 11}}) {
    Check(ImprimeDataMatrix_M2, "largura", 0, 0, r.value, 1, Symbol(0, 1, 0, r.expected, 1));
  }
  for (const Row& r : {Row{0, 7}, Row{1, 1}, Row{6, 6}, Row{7, 7}, Row{8, 7}, Row{-1, 7}}) {
    Check(ImprimeDataMatrix_M2, "tamanho", 0, 0, 0, r.value, Symbol(0, 1, 0, 0, r.expected));
  }
}

INSTANTIATE_TEST_SUITE_P(All, SymbolTables, OnBothTransports(), CaseName);

// --- Length fields and longest data ---------------------------------------------

struct DataCase {
  const char* name;
  SymbolCall call;
  size_t head;       // bytes before the data
  size_t length_at;  // offset of the two-byte length field
  size_t counted;    // bytes the length counts beyond the data
  size_t tail;       // bytes after the data
  size_t longest;    // fills the buffer
};

void PrintTo(const DataCase& c, std::ostream* os) { *os << c.name; }

const DataCase kDataCases[] = {
    // The store command counts cn, fn and m with the data.
    {"qr_method1", ImprimeQRCODE_M1, 38, 33, 3, 11, 4295},
    {"qr_method2", ImprimeQRCODE_M2, 15, 13, 0, 0, 4335},
    {"pdf417", ImprimePDF417_M2, 15, 13, 0, 0, 4335},
    {"datamatrix", ImprimeDataMatrix_M2, 15, 13, 0, 0, 4335},
};

class SymbolData : public TransportTableTest<DataCase> {
 protected:
  // Data whose bytes tell their position, bytes above 7F included, no NUL.
  static std::string Data(size_t n) {
    std::string s(n, 'a');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(1 + i % 255);
    return s;
  }
  // Sends n bytes of data; checks the frame's size, length field and data.
  void SendAndCheck(size_t n) {
    const DataCase& c = Case();
    SCOPED_TRACE(std::to_string(n) + " data bytes");
    const std::string data = Data(n);
    EXPECT_EQ(sent(), c.call(1, 1, 1, 1, data.c_str()));
    const size_t size = c.head + n + c.tail;
    const Bytes got = printer().take(size);
    ASSERT_EQ(size, got.size());
    const size_t counted = n + c.counted;
    EXPECT_EQ(counted & 0xFF, got[c.length_at]);
    EXPECT_EQ(counted >> 8, got[c.length_at + 1]);
    EXPECT_EQ(text_bytes(data), Bytes(got.begin() + static_cast<long>(c.head),
                                      got.begin() + static_cast<long>(c.head + n)));
  }
};

TEST_P(SymbolData, LengthFieldLowByteFirst) {
  for (size_t n : {0u, 255u, 256u, 260u, 300u}) SendAndCheck(n);
}

TEST_P(SymbolData, LongestDataFillsTheBuffer) { SendAndCheck(Case().longest); }

TEST_P(SymbolData, OneByteMoreOrNullIsRefused) {
  const DataCase& c = Case();
  EXPECT_EQ(0, c.call(1, 1, 1, 1, Data(c.longest + 1).c_str()));
  EXPECT_EQ(0, c.call(1, 1, 1, 1, nullptr));
  EXPECT_TRUE(printer().take().empty());
}

INSTANTIATE_TEST_SUITE_P(All, SymbolData, OnBothTransports(kDataCases), CaseName);

}  // namespace
}  // namespace qtest

#endif  // !QUILLMAR_EARLIER_BUILD
