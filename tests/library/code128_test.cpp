// Code 128 set C from a list of 22 pairs, over both transports: the
// one-symbol and two-symbol frames, the rules that read the list, and the two
// frames over a TCP connection that the printer drops.
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures.h"

#if !QUILLMAR_EARLIER_BUILD  // the earlier build's Code 128 differs in signature and result

namespace qtest {
namespace {

// The 22 numbers 10 to 31, pair bytes 0A to 1F.
const char kPairs[] = "10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31";

// A writable copy: the library splits the list in place.
std::vector<char> Writable(const std::string& text) {
  return std::vector<char>(text.c_str(), text.c_str() + text.size() + 1);
}

// GS w 2, GS H 0, 24 data bytes: {C and the 22 pairs, then CR LF.
Bytes OneSymbol(uint8_t j, uint8_t h, const Bytes& pairs) {
  return concat({BarcodeSettings(j, 2, h, 0), hex("1D 6B 49 18 7B 43"), pairs, hex("0D 0A")});
}

// 15 data bytes: {B{C and 11 pairs, then CR LF.
Bytes HalfSymbol(uint8_t j, uint8_t w, uint8_t h, const Bytes& pairs) {
  return concat({BarcodeSettings(j, w, h, 0), hex("1D 6B 49 0F 7B 42 7B 43"), pairs, hex("0D 0A")});
}

const Bytes kFirstHalf = hex("0A 0B 0C 0D 0E 0F 10 11 12 13 14");
const Bytes kSecondHalf = hex("15 16 17 18 19 1A 1B 1C 1D 1E 1F");

class Code128 : public TransportTest {};

TEST_P(Code128, OneSymbolOfAllPairs) {
  const Bytes frame = hex(
      "1B 40 1B 61 01 1D 77 02 1D 68 32 1D 48 00 1D 6B 49 18 7B 43 0A 0B 0C 0D 0E 0F 10 11 12 13 "
      "14 15 16 17 18 19 1A 1B 1C 1D 1E 1F 0D 0A");
  auto pairs = Writable(kPairs);
  EXPECT_EQ(sent(), ImprimeCode128C(pairs.data(), 1, 1));
  EXPECT_EQ(to_hex(frame), to_hex(printer().take(frame.size())));
  // Split in place: the caller's text ends at the comma after its first number.
  EXPECT_STREQ("10", pairs.data());
}

TEST_P(Code128, TwoSymbolsOfElevenPairs) {
  const Bytes frames = hex(
      "1B 40 1B 61 01 1D 77 02 1D 68 32 1D 48 00 1D 6B 49 0F 7B 42 7B 43 0A 0B 0C 0D 0E 0F 10 11 "
      "12 13 14 0D 0A "
      "1B 40 1B 61 01 1D 77 02 1D 68 32 1D 48 00 1D 6B 49 0F 7B 42 7B 43 15 16 17 18 19 1A 1B 1C "
      "1D 1E 1F 0D 0A");
  auto pairs = Writable(kPairs);
  EXPECT_EQ(sent(), ImprimeCode128_C(pairs.data(), 1, 1, 2));
  EXPECT_EQ(to_hex(frames), to_hex(printer().take(frames.size())));
  EXPECT_STREQ("10", pairs.data());
}

// Justification, height and width through their tables, both exports.
TEST_P(Code128, OptionTables) {
  struct Options {
    int posicao, altura, largura;
    uint8_t j, h, w;
  };
  const Options rows[] = {
      {0, 0, 1, 0, 0x20, 1},   {1, 1, 2, 1, 0x32, 2},  {2, 2, 3, 2, 0x50, 3},
      {-1, -1, 0, 2, 0x50, 3}, {7, 3, -1, 2, 0x50, 3}, {INT_MIN, INT_MAX, 4, 2, 0x50, 3},
  };
  for (const Options& o : rows) {
    SCOPED_TRACE("posicao " + std::to_string(o.posicao) + " altura " + std::to_string(o.altura) +
                 " largura " + std::to_string(o.largura));
    auto one = Writable(kPairs);
    const Bytes frame = OneSymbol(o.j, o.h, concat({kFirstHalf, kSecondHalf}));
    EXPECT_EQ(sent(), ImprimeCode128C(one.data(), o.posicao, o.altura));
    EXPECT_EQ(to_hex(frame), to_hex(printer().take(frame.size())));

    auto two = Writable(kPairs);
    const Bytes frames =
        concat({HalfSymbol(o.j, o.w, o.h, kFirstHalf), HalfSymbol(o.j, o.w, o.h, kSecondHalf)});
    EXPECT_EQ(sent(), ImprimeCode128_C(two.data(), o.posicao, o.altura, o.largura));
    EXPECT_EQ(to_hex(frames), to_hex(printer().take(frames.size())));
  }
}

// --- Reading the list ----------------------------------------------------------

struct PairCase {
  const char* name;
  const char* list;
  const char* pairs;  // the 22 bytes the symbol carries
};

void PrintTo(const PairCase& c, std::ostream* os) { *os << c.name; }

const PairCase kPairCases[] = {
    // Blanks skipped, reading stops at letters, numbers cut to 8 bits; the
    // 23rd and 24th numbers are read and dropped.
    {"blanks_letters_8bit_extra",
     " 12ab,100,255,256,-2,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,98,99",
     "0C 64 FF 00 FE 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11"},
    // Doubled, leading and trailing commas give no number; missing places 0.
    {"doubled_and_trailing_commas", ",,5,,7,",
     "05 07 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
    {"cut_to_8_bits", "300,-1,99,100,65535,-256",
     "2C FF 63 64 FF 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
    // A piece that begins with no number gives 0; a sign is one number.
    {"no_number_pieces", "ab,7,x9,+8,-,  42",
     "00 07 00 08 00 2A 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
    // Leading zeros are decimal, never octal.
    {"leading_zeros_decimal", "07,010,09,0x1B",
     "07 0A 09 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
    {"empty", "", "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
};

class Code128Pairs : public TransportTableTest<PairCase> {};

TEST_P(Code128Pairs, BothExportsReadTheSameBytes) {
  const PairCase& c = Case();
  const Bytes pairs = hex(c.pairs);
  auto one = Writable(c.list);
  const Bytes frame = OneSymbol(0, 0x20, pairs);
  EXPECT_EQ(sent(), ImprimeCode128C(one.data(), 0, 0));
  EXPECT_EQ(to_hex(frame), to_hex(printer().take(frame.size())));

  auto two = Writable(c.list);
  const Bytes frames = concat({HalfSymbol(0, 3, 0x20, Bytes(pairs.begin(), pairs.begin() + 11)),
                               HalfSymbol(0, 3, 0x20, Bytes(pairs.begin() + 11, pairs.end()))});
  EXPECT_EQ(sent(), ImprimeCode128_C(two.data(), 0, 0, 0));
  EXPECT_EQ(to_hex(frames), to_hex(printer().take(frames.size())));
}

INSTANTIATE_TEST_SUITE_P(All, Code128Pairs, OnBothTransports(kPairCases), CaseName);

// A list of n pieces "1,2,...,n" (each number's low byte is its pair byte).
std::string Pieces(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += (i > 1 ? "," : "") + std::to_string(i);
  return s;
}

TEST_P(Code128, NinetySevenPiecesAreReadAndTheRestDropped) {
  Bytes first22;
  for (uint8_t i = 1; i <= 22; ++i) first22.push_back(i);
  auto one = Writable(Pieces(97) + ",,,");  // trailing commas are no pieces
  const Bytes frame = OneSymbol(0, 0x20, first22);
  EXPECT_EQ(sent(), ImprimeCode128C(one.data(), 0, 0));
  EXPECT_EQ(to_hex(frame), to_hex(printer().take(frame.size())));
}

// More than 97 pieces, or no list: refused before the list is split, and
// nothing goes out.
TEST_P(Code128, OverLongOrNullListIsRefused) {
  const std::string list = Pieces(98);
  auto one = Writable(list);
  EXPECT_EQ(0, ImprimeCode128C(one.data(), 0, 0));
  EXPECT_EQ(list, std::string(one.data()));
  auto two = Writable(list);
  EXPECT_EQ(0, ImprimeCode128_C(two.data(), 0, 0, 2));
  EXPECT_EQ(list, std::string(two.data()));
  EXPECT_EQ(0, ImprimeCode128C(nullptr, 0, 0));
  EXPECT_EQ(0, ImprimeCode128_C(nullptr, 0, 0, 2));
  EXPECT_TRUE(printer().take().empty());
}

INSTANTIATE_TEST_SUITE_P(All, Code128, OnBothTransports(), CaseName);

// --- A dropped connection ------------------------------------------------------

// The printer takes the first symbol and drops the connection. The library
// notices within a few calls; from then on every call reports 0, both frames
// are tried and neither goes out.
TEST(Code128Dropped, TwoFramesWhenThePrinterDropsTheConnection) {
  TcpPrinter::Options options;
  options.reset_after = 35;
  TcpPrinter printer(options);
  ASSERT_EQ(1, AbreSocket(printer.address().c_str(), 0));
  auto pairs = Writable(kPairs);
  ImprimeCode128_C(pairs.data(), 1, 1, 2);  // the second frame may still be taken by the kernel
  EXPECT_EQ(to_hex(HalfSymbol(1, 2, 0x32, kFirstHalf)), to_hex(printer.take(35)));

  int failed_at = -1;
  for (int i = 0; i < 50 && failed_at < 0; ++i) {
    pairs = Writable(kPairs);
    if (ImprimeCode128_C(pairs.data(), 1, 1, 2) == 0) failed_at = i;
    usleep(2000);
  }
  ASSERT_GE(failed_at, 0) << "the dropped connection was never noticed";
  pairs = Writable(kPairs);
  EXPECT_EQ(0, ImprimeCode128_C(pairs.data(), 1, 1, 2));
  pairs = Writable(kPairs);
  EXPECT_EQ(0, ImprimeCode128C(pairs.data(), 1, 1));
  EXPECT_TRUE(printer.take().empty());
  EXPECT_EQ(1, FechaSocket());
}

}  // namespace
}  // namespace qtest

#endif  // !QUILLMAR_EARLIER_BUILD
