// Raw command lists over both transports, the list and byte helpers, and the
// version.
#include <cstring>
#include <string>

#include "fixtures.h"

namespace qtest {
namespace {

// One row of the table: the list handed to ComandoTx and the whole frame expected from the later
// build, its leading 1B 40 and closing 0A included.
struct RawCase {
  const char* name;
  const char* list;
  const char* frame;  // hex
};
void PrintTo(const RawCase& c, std::ostream* os) { *os << c.name; }

// Empty pieces are skipped, while a piece whose low byte is zero ends the payload there. 256 is
// 0x100, so it stops the list as 0 does; 300 is 0x12C and sends 2C; 4294967323 is 2^32 + 27 and
// sends 1B. "0x1B" reads as 0 because the number stops at the x. A list that yields no bytes still
// sends 1B 40 0A.
const RawCase kRawCases[] = {
    {"partial_cut", "27,105", "1B 40 1B 69 0A"},
    {"init_and_feed", "27,64,10", "1B 40 1B 40 0A 0A"},
    {"zero_ends_payload", "27,0,105", "1B 40 1B 0A"},
    {"256_ends_payload", "27,256,105", "1B 40 1B 0A"},
    {"no_number_ends_payload", "27,abc,105", "1B 40 1B 0A"},
    {"empty_pieces", ",,27,,105,", "1B 40 1B 69 0A"},
    {"blank_before_number", "27, 105", "1B 40 1B 69 0A"},
    {"trailing_letters", "27x,105", "1B 40 1B 69 0A"},
    {"hex_is_zero", "0x1B", "1B 40 0A"},
    {"low_byte", "300", "1B 40 2C 0A"},
    {"minus_one", "-1,-2", "1B 40 FF FE 0A"},
    {"plus_sign", "+27,105", "1B 40 1B 69 0A"},
    {"zero", "0", "1B 40 0A"},
    {"empty", "", "1B 40 0A"},
    {"lone_comma", ",", "1B 40 0A"},
    {"huge_number_keeps_low_bits", "4294967323", "1B 40 1B 0A"},
};

class RawCommand : public TransportTableTest<RawCase> {};

// The list is copied into a std::string because ComandoTx takes writable text and may cut it up.
TEST_P(RawCommand, SendsTheListBetweenInitAndLineFeed) {
  std::string text = Case().list;
  EXPECT_EQ(sent(), ComandoTx(text.data()));
  if (kEarlierBuild) {
    // The earlier build neither reads its list nor sends anything.
    EXPECT_EQ(Case().list, text);
    EXPECT_EQ("", to_hex(printer().take()));
    return;
  }
  const Bytes frame = hex(Case().frame);
  EXPECT_EQ(to_hex(frame), to_hex(printer().take(frame.size())));
}
INSTANTIATE_TEST_SUITE_P(Lists, RawCommand, OnBothTransports(kRawCases), CaseName);

class RawCommandList : public TransportTest {};

TEST_P(RawCommandList, SplitsTheCallersTextInPlace) {
  char text[] = "27,105";
  ComandoTx(text);
  if (!kEarlierBuild) {
    EXPECT_STREQ("27", text);
    // Seven bytes cover both pieces and the final NUL. The literal is in two parts because "\0105"
    // in one would be read as the octal escape \010 followed by a 5.
    EXPECT_EQ(0, std::memcmp(text,
                             "27\0"
                             "105",
                             7));
  } else {
    EXPECT_STREQ("27,105", text);
  }
}

// Numbers(3, 65) gives "65,65,65", with no comma at either end.
std::string Numbers(int count, int value) {
  std::string s;
  for (int i = 0; i < count; ++i) s += (i ? "," : "") + std::to_string(value);
  return s;
}

// The largest frame is 100 bytes: 2 for ESC @, 97 of payload and 1 for the line feed.
TEST_P(RawCommandList, Of97NumbersFillsTheFrame) {
  if (kEarlierBuild) GTEST_SKIP();
  std::string text = Numbers(97, 65);
  EXPECT_EQ(sent(), ComandoTx(text.data()));
  EXPECT_EQ(to_hex(concat({hex("1B 40"), Bytes(97, 0x41), hex("0A")})),
            to_hex(printer().take(100)));
}

// One number more would need 101 bytes. The refusal must come before the commas are overwritten,
// so the caller's text stays whole.
TEST_P(RawCommandList, Of98NumbersIsRefusedUntouched) {
  std::string text = Numbers(98, 65);
  const std::string before = text;
  EXPECT_EQ(0, ComandoTx(text.data()));
  EXPECT_EQ(before, text);
  EXPECT_TRUE(printer().take().empty());
}

TEST_P(RawCommandList, NullIsRefused) {
  EXPECT_EQ(0, ComandoTx(nullptr));
  EXPECT_TRUE(printer().take().empty());
}

INSTANTIATE_TEST_SUITE_P(All, RawCommandList, OnBothTransports(), CaseName);

// No fixture here, so neither the serial port nor a socket has been opened.
TEST(RawCommandNothingOpen, ReportsNothingSent) {
  char text[] = "27,105";
  EXPECT_EQ(0, ComandoTx(text));
}

// --- separa --------------------------------------------------------------------

TEST(Separa, StoresEveryNumberAndCountsUnreadablePieces) {
  char text[] = "1,2,x,4";
  int values[4] = {-7, -7, -7, -7};
  EXPECT_EQ(4, separa(text, values));
  EXPECT_EQ(1, values[0]);
  EXPECT_EQ(2, values[1]);
  // An unreadable piece keeps its place and is counted, but its slot is not written, so the -7 put
  // there beforehand remains.
  EXPECT_EQ(-7, values[2]);
  EXPECT_EQ(4, values[3]);
}

// Empty pieces take no slot, so two ints are enough for this text. Values are not cut to a byte as
// they are in ComandoTx.
TEST(Separa, KeepsFullValues) {
  char text[] = ",300,,-1,";
  int values[2] = {};
  EXPECT_EQ(2, separa(text, values));
  EXPECT_EQ(300, values[0]);
  EXPECT_EQ(-1, values[1]);
}

TEST(Separa, EmptyAndNull) {
  char empty[] = "";
  int values[1] = {9};
  EXPECT_EQ(0, separa(empty, values));
  EXPECT_EQ(9, values[0]);
  EXPECT_EQ(0, separa(nullptr, values));
  char text[] = "1,2";
  // Without a place for the values the text is not split either.
  EXPECT_EQ(0, separa(text, nullptr));
  EXPECT_STREQ("1,2", text);
}

// --- concat, strlen1 -------------------------------------------------------------

TEST(Concat, JoinsWithoutTerminator) {
  unsigned char dest[8];
  std::memset(dest, 'z', sizeof dest);
  const unsigned char ab[] = {'A', 'B'}, cd[] = {'C', '\0'};
  // The leading :: picks the library's export rather than the helper of the same name that joins
  // Bytes above.
  EXPECT_EQ(dest, ::concat(dest, ab, 2, cd, 2));
  // The lengths rule, not the content: the NUL in cd is copied as data and the bytes from index 4
  // on stay 'z'.
  EXPECT_EQ(0, std::memcmp(dest, "ABC\0zzzz", 8));
  EXPECT_EQ(dest, ::concat(dest, ab, 0, cd, 0));
  EXPECT_EQ(0, std::memcmp(dest, "ABC\0zzzz", 8));
}

// One null source cancels the whole call: the valid "AB" is not copied either, and dest is still
// returned.
TEST(Concat, NullSourceCopiesNothing) {
  unsigned char dest[4] = {'z', 'z', 'z', 'z'};
  const unsigned char ab[] = {'A', 'B'};
  EXPECT_EQ(dest, ::concat(dest, nullptr, 2, ab, 2));
  EXPECT_EQ(dest, ::concat(dest, ab, 2, nullptr, 2));
  EXPECT_EQ(0, std::memcmp(dest, "zzzz", 4));
  EXPECT_EQ(nullptr, ::concat(nullptr, ab, 2, ab, 2));
}

TEST(Strlen1, CountsBytesBeforeTheNul) {
  EXPECT_EQ(0, strlen1(""));
  EXPECT_EQ(3, strlen1("abc"));
  // These two bytes are one character in UTF-8, but bytes are what is counted.
  EXPECT_EQ(2, strlen1("\xC3\xA9"));
  EXPECT_EQ(0, strlen1(nullptr));
}

#if !QUILLMAR_EARLIER_BUILD
TEST(Version, SameRestoredTextEveryCall) {
  const char* v = Le_VersaoDLL();
  EXPECT_STREQ("1.2.0.0", v);
  // Writing through the returned pointer relies on it being writable storage. The next call must
  // return the same address with the text written afresh.
  const_cast<char*>(v)[0] = 'X';
  EXPECT_EQ(v, Le_VersaoDLL());
  EXPECT_STREQ("1.2.0.0", v);
}
#endif

}  // namespace
}  // namespace qtest
