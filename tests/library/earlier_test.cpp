// What only the earlier build (1.0.0.0) does: its own frames, its lines on
// standard output, and its drawer query on the serial port.
#include "fixtures.h"

#if QUILLMAR_EARLIER_BUILD

#include <unistd.h>

#include <cstdio>
#include <string>

namespace qtest {
namespace {

constexpr char kPairs[] = "10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31";
const Bytes kPairBytes = hex("0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F");

// Over TCP the result is 2.
class EarlierCode128 : public TransportTest {};
TEST_P(EarlierCode128, Code128COf41BytesWithoutJustification) {
  std::string pairs = kPairs;
  EXPECT_EQ(sent(), ImprimeCode128C(pairs.data()));
  const Bytes frame =
      concat({hex("1B 40 1D 77 02 1D 68 32 1D 48 00 1D 6B 49 18 7B 43"), kPairBytes, hex("0D 0A")});
  ASSERT_EQ(41u, frame.size());
  EXPECT_EQ(to_hex(frame), to_hex(printer().take(frame.size())));
}
INSTANTIATE_TEST_SUITE_P(Both, EarlierCode128, OnBothTransports(), CaseName);

// The line comes through the caller's own standard output stream, in order
// with what the caller printed before it.
TEST_F(SerialTest, Code128TwoSymbolsSaysParte1First) {
  std::string pairs = kPairs;
  ::testing::internal::CaptureStdout();
  std::printf("before\n");
  const int result = ImprimeCode128_C(pairs.data(), 1, 1, 2);
  std::printf("after\n");
  std::fflush(stdout);
  EXPECT_EQ("before\nParte 1:\nafter\n", ::testing::internal::GetCapturedStdout());
  EXPECT_EQ(kSentSerial, result);
  EXPECT_EQ(70u, printer().take(70).size());
}

TEST_F(SerialTest, BarcodeCSaysItsLengthAndSwapsEan) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(kSentSerial, ImprimeCodigoBarras_C(0, 2, 1, 2, 2, "1234567"));
  EXPECT_EQ("Tamanho strlen a: 7\n", ::testing::internal::GetCapturedStdout());
  const Bytes frame = concat({hex("1B 40 1B 61 00 1D 77 02 1D 68 32 1D 48 02 1D 6B 44 07"),
                              text_bytes("1234567"), hex("0A")});
  EXPECT_EQ(to_hex(frame), to_hex(printer().take(frame.size())));
}

TEST_F(SerialTest, RefusedBarcodeSaysNothing) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(0, ImprimeCodigoBarras_C(0, 2, 1, 2, 2, nullptr));
  EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
}

// ESC M follows ESC !: the font flag overrides the format code's font bit.
struct FormattedCase {
  const char* name;
  int fonte, formato;
  const char* modes;  // ESC ! m, ESC M f
};
void PrintTo(const FormattedCase& c, std::ostream* os) { *os << c.name; }
const FormattedCase kFormatted[] = {
    {"font_b_by_code_a_by_flag", 0, 1, "1B 21 01 1B 4D 00"},
    {"double_size_font_b", 1, 5, "1B 21 30 1B 4D 01"},
    {"underline_flag_5", 5, 0, "1B 21 80 1B 4D 01"},
};
class Formatted : public TransportTableTest<FormattedCase> {};
TEST_P(Formatted, CarriesTheFontAfterThePrintModes) {
  EXPECT_EQ(sent(), ImprimeTxFormatado("AB", 1, Case().fonte, 3, Case().formato));
  const Bytes frame = concat(
      {hex("1B 40 1B 61 01 1B 33 35 1B 74 10"), hex(Case().modes), text_bytes("AB"), hex("0A")});
  EXPECT_EQ(to_hex(frame), to_hex(printer().take(frame.size())));
}
INSTANTIATE_TEST_SUITE_P(Codes, Formatted, OnBothTransports(kFormatted), CaseName);

TEST_F(SerialTest, FormattedLongestTextIs8174) {
  const std::string longest(8174, 'x');
  EXPECT_EQ(kSentSerial, ImprimeTxFormatado(longest.c_str(), 0, 0, 0, 1));
  EXPECT_EQ(8192u, printer().take(8192).size());
  EXPECT_EQ(0, ImprimeTxFormatado((longest + "x").c_str(), 0, 0, 0, 1));
  EXPECT_TRUE(printer().take().empty());
}

TEST_F(SerialTest, QrCodeIsTheMethod1Frame) {
  EXPECT_EQ(kSentSerial, ImprimeCodigoQRCODE(1, 1, 4, 0, "AB"));
  const Bytes frame = hex(
      "1B 40 1B 61 01 1D 28 6B 04 00 31 41 31 00 1D 28 6B 03 00 31 43 04 1D 28 6B 03 00 31 45 30 "
      "1D 28 6B 05 00 31 50 30 41 42 1D 28 6B 03 00 31 51 30 00 00 0A");
  EXPECT_EQ(to_hex(frame), to_hex(printer().take(frame.size())));
}

TEST_F(TcpTest, TransportResultsOverTcp) {
  EXPECT_EQ(2, ImprimeCodigoQRCODE(1, 1, 4, 0, "AB"));
  EXPECT_EQ(2, ImprimeTexto("AB", 0, 0, 0, 0));
  EXPECT_EQ(2, ImprimeTxFormatado("AB", 0, 0, 0, 0));
  EXPECT_EQ(2, ImprimeLogoNV(1, 1, 0));
  EXPECT_EQ(2, ImprimeAutoTeste());
  EXPECT_EQ(2, ImprimeCodigoBarras(0, 0, 0, 0, 0, "1"));
  printer().take();
}

// A frame that did not leave is reported as 0, not as the transport.
TEST(EarlierFailure, DroppedConnectionReportsZero) {
  TcpPrinter printer;
  ASSERT_EQ(kSocketOpened, AbreSocket(printer.address().c_str(), 0));
  printer.reset_connections();
  int result = 2;
  // The kernel may take a frame or two before the reset reaches it.
  for (int i = 0; i < 200 && result != 0; ++i) {
    result = ImprimeTexto("AB", 0, 0, 0, 0);
    usleep(2000);
  }
  EXPECT_EQ(0, result);
  EXPECT_EQ(0, AcionaGuilhotina());
  EXPECT_EQ(3, FechaSocket());
}

// The drawer is always asked on the serial port, even with TCP open.
TEST(EarlierDrawer, AskedOnTheSerialPortWhileTcpIsOpen) {
  PtyPrinter serial;
  TcpPrinter tcp;
  ASSERT_EQ(1, AbrePortaSerial(serial.path().c_str(), 0));
  ASSERT_EQ(kSocketOpened, AbreSocket(tcp.address().c_str(), 0));
  serial.answer(hex("1D 72 02"), hex("00"));
  EXPECT_EQ(1, Le_Status_Gaveta());
  EXPECT_EQ("1D 72 02", to_hex(serial.take(3)));
  EXPECT_TRUE(tcp.take().empty());
}

// Profiles 3 and 5 ask over TCP; the others on the serial port.
TEST(EarlierStatus, OnlyProfiles3And5AskOverTcp) {
  for (int profile : {0, 3, 5, 9}) {
    PtyPrinter serial;
    TcpPrinter tcp;
    ASSERT_EQ(1, AbrePortaSerial(serial.path().c_str(), profile));
    ASSERT_EQ(kSocketOpened, AbreSocket(tcp.address().c_str(), profile));
    serial.answer(hex("10 04 01"), hex("1A"));
    tcp.answer(hex("10 04 01"), hex("1E"));
    const bool over_tcp = profile == 3 || profile == 5;
    EXPECT_EQ(over_tcp ? 9 : 5, Le_Status()) << "profile " << profile;
    FakePrinter& asked = over_tcp ? static_cast<FakePrinter&>(tcp) : serial;
    EXPECT_EQ(3u, asked.take(3).size()) << "profile " << profile;
    EXPECT_EQ(3, FechaSocket());
    FechaPortaSerial();
  }
}

}  // namespace
}  // namespace qtest

#endif  // QUILLMAR_EARLIER_BUILD
