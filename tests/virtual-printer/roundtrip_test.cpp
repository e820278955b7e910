// Round trips: the library prints to the virtual printer, over TCP and over
// its pseudo-terminal, and zxing-cpp reads every symbol back from the
// picture, exactly as it went in.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"
#include "quillmar.h"

namespace {

using vptest::JobFiles;
using vptest::PrinterProcess;

// A consultation URL of 327 characters, like the receipts carry.
std::string consultation_url() {
  // The padding letter depends on the position it lands on, so a lost or moved stretch shows up in
  // the comparison. The last one is added at size 326: 326 % 26 is 14, which gives 'O'.
  std::string url =
      "https://www.fazenda.example.gov.br/nfce/"
      "qrcode?p=43240312345678000195650010000012341123456787"
      "|2|2|1|6b33516d385a624e34705237745632775935614339654730694b733d";
  while (url.size() < 327) url += static_cast<char>('A' + url.size() % 26);
  return url;
}

// The same 44 digits in two forms: 22 comma-separated pairs to print, and the plain run that the
// decoder must return. Change both together.
const char kPairs[] = "43,24,03,12,34,56,78,00,01,95,65,00,10,00,00,12,34,11,23,45,67,87";
const char kDigits[] = "43240312345678000195650010000012341123456787";

// The text that goes into print and the text in expected may differ, as the GS1-128 case shows.
struct SymbolCase {
  const char* name;  // of the kept picture
  const char* format;
  std::string expected;
  std::function<void()> print;
  // Passed on to decode. Set for Codabar, whose expected text A40156B includes the start and stop
  // letters A and B.
  bool codabar_start_end = false;
};

std::vector<SymbolCase> symbol_cases() {
  // Static, because the print functions run after this function has returned and name url without
  // capturing it, which a plain local would not allow.
  static const std::string url = consultation_url();
  // The second argument of ImprimeCodigoBarras_C selects the symbology and must agree with the
  // format beside it: 2 goes with EAN13, 0 with UPCA. GS1-128 is read back as Code128 without its
  // parentheses, so (01)07891234567895 becomes 0107891234567895.
  return {
      {"qr-method-1", "QRCode", url, [] { ImprimeQRCODE_M1(1, 2, 4, 1, url.c_str()); }},
      {"qr-method-2", "QRCode", url, [] { ImprimeQRCODE_M2(1, 2, 4, 1, url.c_str()); }},
      {"pdf417", "PDF417", "Quillmar PDF417 0123456789",
       [] { ImprimePDF417_M2(1, 5, 3, 2, "Quillmar PDF417 0123456789"); }},
      {"datamatrix", "DataMatrix", "Quillmar DataMatrix 42",
       [] { ImprimeDataMatrix_M2(1, 0, 0, 4, "Quillmar DataMatrix 42"); }},
      {"code128-pairs", "Code128", kDigits,
       [] {
         // sizeof counts the closing NUL, so the copy is a complete C string in a writable buffer,
         // and kPairs stays untouched.
         char pairs[sizeof kPairs];
         std::copy(kPairs, kPairs + sizeof kPairs, pairs);
         ImprimeCode128C(pairs, 1, 1);
       }},
      {"ean13", "EAN13", "7891234567895",
       [] { ImprimeCodigoBarras_C(1, 2, 1, 2, 2, "7891234567895"); }},
      {"ean13-nul-form", "EAN13", "7891234567895",
       [] { ImprimeCodigoBarras(1, 2, 1, 2, 2, "7891234567895"); }},
      {"upca", "UPCA", "036000291452",
       [] { ImprimeCodigoBarras_C(1, 0, 1, 2, 2, "036000291452"); }},
      {"code39", "Code39", "QUILLMAR-39",
       [] { ImprimeCodigoBarras_C(1, 4, 1, 1, 2, "QUILLMAR-39"); }},
      {"itf", "ITF", "12345678901231",
       [] { ImprimeCodigoBarras_C(1, 5, 1, 2, 2, "12345678901231"); }},
      {"codabar", "Codabar", "A40156B", [] { ImprimeCodigoBarras_C(1, 6, 1, 2, 2, "A40156B"); },
       true},
      {"code93", "Code93", "QUILLMAR93",
       [] { ImprimeCodigoBarras_C(1, 7, 1, 2, 2, "QUILLMAR93"); }},
      {"gs1-128", "Code128", "0107891234567895",
       [] { ImprimeCodigoBarras_C(1, 9, 1, 2, 2, "(01)07891234567895"); }},
  };
}

void print_and_decode_every_symbol(PrinterProcess& printer, bool keep) {
  for (const auto& c : symbol_cases()) {
    c.print();
    // The cut ends the job, which gives each symbol a picture and a transcript of its own.
    ASSERT_EQ(1, AcionaGuilhotina());
    JobFiles job;
    ASSERT_TRUE(printer.next_job(&job)) << c.name;
    // Comparing with a one-element vector also fails when the decoder finds a second symbol. A
    // mismatch here lets the loop go on, while the ASSERTs above leave this helper but not the
    // calling test, which still closes its connection.
    EXPECT_EQ(std::vector<std::string>{c.expected},
              vptest::decode(job.png, c.format, c.codabar_start_end))
        << c.name << "\n"
        << vptest::read_file(job.txt);
    // The names do not tell the transports apart, so only the TCP run keeps its pictures.
    if (keep) vptest::keep_picture(job.png, "symbol-" + std::string(c.name));
  }
}

TEST(RoundTrip, EverySymbolOverTcp) {
  std::string address;
  // The printer has to start first, because start_tcp fills in the address that AbreSocket needs.
  // The print calls take no handle: the connection is state held by the library until FechaSocket.
  auto printer = vptest::start_tcp({}, &address);
  ASSERT_TRUE(printer);
  ASSERT_EQ(1, AbreSocket(address.c_str(), 0));
  print_and_decode_every_symbol(*printer, true);
  FechaSocket();
}

TEST(RoundTrip, EverySymbolOverThePseudoTerminal) {
  const std::string path = vptest::temp_dir() + "/printer";
  PrinterProcess printer({"--pty", path});
  // The printer process is given this path, so the test waits for it to be ready before opening
  // the path as a port.
  ASSERT_TRUE(printer.ready());
  ASSERT_EQ(1, AbrePortaSerial(path.c_str(), 0));
  print_and_decode_every_symbol(printer, false);
  // The port closes and opens again: no hang-up, the printer still prints.
  FechaPortaSerial();
  ASSERT_EQ(1, AbrePortaSerial(path.c_str(), 0));
  // The results of these two calls are not looked at; the transcript must hold the text as a whole
  // line instead.
  ImprimeTexto("again", 0, 0, 0, 0);
  AcionaGuilhotina();
  JobFiles job;
  ASSERT_TRUE(printer.next_job(&job));
  const auto lines = vptest::read_lines(job.txt);
  EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "TEXT \"again\""));
  FechaPortaSerial();
}

TEST(RoundTrip, TwoHalvesOfCode128MakeTheKey) {
  std::string address;
  auto printer = vptest::start_tcp({}, &address);
  ASSERT_TRUE(printer);
  ASSERT_EQ(1, AbreSocket(address.c_str(), 0));
  char pairs[sizeof kPairs];
  std::copy(kPairs, kPairs + sizeof kPairs, pairs);
  // The last argument asks for two symbols, so the 22 pairs are split into 11 and 11, which is 22
  // digits each.
  ImprimeCode128_C(pairs, 1, 1, 2);
  AcionaGuilhotina();
  JobFiles job;
  ASSERT_TRUE(printer->next_job(&job));
  auto halves = vptest::decode(job.png, "Code128");
  ASSERT_EQ(2u, halves.size());
  // Order the two by position is not given by the decoder: either way round.
  std::sort(halves.begin(), halves.end());
  // The halves are 4324031234567800019565 and 0010000012341123456787. Sorting puts the second one
  // first, in both vectors alike.
  std::string first(kDigits, 22), second(kDigits + 22, 22);
  std::vector<std::string> expected{first, second};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, halves);
  FechaSocket();
}

TEST(RoundTrip, StyledTextTranscriptAndPicture) {
  std::string address;
  auto printer = vptest::start_tcp({}, &address);
  ASSERT_TRUE(printer);
  ASSERT_EQ(1, AbreSocket(address.c_str(), 0));
  ImprimeTexto("Plain font A, left", 0, 0, 0, 0);
  ImprimeTexto("Bold font B, centred", 1, 1, 2, 1);
  ImprimeTextoLF("Right, then two lines", 2, 0, 1, 0, 2);
  ImprimeTexto180("Upside down", 1, 0, 0, 0);
  ImprimeTextoInvertido("White on black", 1, 0, 0);
  ImprimeTxFormatado("Double height and width", 1, 0, 5);
  ImprimeTxFormatado("Underlined", 0, 0, 0);
  // These are single Windows-1252 bytes, where 0x80 is the euro sign; the transcript has the same
  // text in UTF-8. A hex escape runs on through hex digits, so a letter from a to f directly after
  // one would be swallowed.
  ImprimeTexto("Acentua\xE7\xE3o: \xC1 \xE9 \xF5 \x80", 0, 0, 0, 0);
  ImprimeLogoNV(1, 1, 0);
  ImprimeAutoTeste();
  AcionaGuilhotina();
  JobFiles job;
  ASSERT_TRUE(printer->next_job(&job));
  vptest::keep_picture(job.png, "styled-text");
  const auto lines = vptest::read_lines(job.txt);
  // One matching line anywhere is enough; order and repeats are not compared. ESC ! carries a bit
  // mask: 48 is 16 + 32, double height plus double width, and 128 is underline.
  for (const char* expected :
       {"TEXT \"Plain font A, left\"", "TEXT \"Bold font B, centred\"", "ESC d 2",
        "TEXT \"Upside down\"", "ESC { 1", "GS B 1", "ESC ! 48", "ESC ! 128",
        "TEXT \"Acentuação: Á é õ €\"", "FS p 1 0", "DC2 T", "GS V 0"}) {
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), expected)) << expected;
  }
  FechaSocket();
}

}  // namespace
