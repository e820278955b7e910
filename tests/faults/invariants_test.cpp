// Invariants of every export, counted rather than timed: no heap allocation,
// and exactly one write or send per frame (two for ImprimeCode128_C), on the
// serial port, over TCP and with nothing open. The counters interpose malloc,
// operator new, write and send for the whole process (counters.cpp).
#include <string.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "core/number_list.h"
#include "counters.h"
#include "exports/frames.h"
#include "fixtures.h"

namespace qtest {
namespace {

using qfault::Counts;
using qfault::CountScope;
namespace fr = quillmar::frames;

// Inputs built before any counting starts.
struct Inputs {
  std::string text_max = std::string(fr::kTextMax, 'T');
  std::string text_lf_max = std::string(fr::kTextLfMax, 'L');
  std::string text_180_max = std::string(fr::kText180Max, 'U');
  std::string text_reverse_max = std::string(fr::kTextReverseMax, 'R');
  std::string formatted_max = std::string(fr::kFormattedTextMax, 'F');
  std::string text_too_long = std::string(fr::kTextMax + 1, 'X');
  std::string barcode_max = std::string(fr::kBarcodeMax, '1');
  std::string barcode_c_max = std::string(fr::kBarcodeCMax, '2');
  std::string qr1_max = std::string(fr::kQrMethod1Max, 'Q');
  std::string symbol_max = std::string(fr::kSymbolMax, 'S');
  std::string too_many_pieces;  // one number more than a list may hold
  Inputs() {
    for (size_t i = 0; i <= quillmar::kMaxListPieces; ++i) too_many_pieces += "65,";
  }
};
const Inputs& inputs() {
  static const Inputs in;
  return in;
}

// A list in a stack buffer, since the exports split it in place.
template <typename F>
int with_list(const char* list, F f) {
  char buf[512];
  strncpy(buf, list, sizeof buf - 1);
  buf[sizeof buf - 1] = '\0';
  return f(buf);
}

constexpr const char* kPairs = "10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31";

struct ExportCase {
  const char* name;
  int serial_frames;  // writes expected on the serial port
  int tcp_frames;     // sends expected over TCP
  std::function<int()> call;
};

std::vector<ExportCase> export_cases() {
  const Inputs& in = inputs();
  // The earlier build asks for status over the serial port only (profile 0),
  // and its ComandoTx sends nothing.
  const int status_tcp = kEarlierBuild ? 0 : 1;
  const int raw_frames = kEarlierBuild ? 0 : 1;
  std::vector<ExportCase> cases = {
      {"AcionaGuilhotina", 1, 1, [] { return AcionaGuilhotina(); }},
      {"Abre_Gaveta", 1, 1, [] { return Abre_Gaveta(); }},
      {"ImprimeAutoTeste", 1, 1, [] { return ImprimeAutoTeste(); }},
      {"ImprimeLogoNV", 1, 1, [] { return ImprimeLogoNV(2, 1, 3); }},
      {"Le_Status", 1, status_tcp, [] { return Le_Status(); }},
      {"Le_Status_Gaveta", 1, status_tcp, [] { return Le_Status_Gaveta(); }},
      {"ComandoTx", raw_frames, raw_frames,
       [] { return with_list("27,64,10,65,66", [](char* l) { return ComandoTx(l); }); }},
      {"ComandoTx refused list", 0, 0,
       [&in] {
         return with_list(in.too_many_pieces.c_str(), [](char* l) { return ComandoTx(l); });
       }},
      {"separa", 0, 0,
       [] {
         int values[8] = {};
         return with_list("1,2,3", [&](char* l) { return separa(l, values); });
       }},
      {"concat", 0, 0,
       [] {
         unsigned char out[8];
         const unsigned char a[] = {1, 2}, b[] = {3};
         return ::concat(out, a, 2, b, 1) == out ? 1 : 0;
       }},
      {"strlen1", 0, 0, [] { return strlen1("abc"); }},
      {"ImprimeTexto longest", 1, 1,
       [&in] { return ImprimeTexto(in.text_max.c_str(), 1, 1, 2, 1); }},
      {"ImprimeTexto too long", 0, 0,
       [&in] { return ImprimeTexto(in.text_too_long.c_str(), 1, 1, 2, 1); }},
      {"ImprimeTexto null", 0, 0, [] { return ImprimeTexto(nullptr, 0, 0, 0, 0); }},
      {"ImprimeCodigoBarras longest", 1, 1,
       [&in] { return ImprimeCodigoBarras(1, 2, 3, 2, 1, in.barcode_max.c_str()); }},
      {"ImprimeCodigoBarras_C longest", 1, 1,
       [&in] { return ImprimeCodigoBarras_C(1, 8, 3, 2, 1, in.barcode_c_max.c_str()); }},
      {"ImprimeCode128_C", 2, 2,
       [] { return with_list(kPairs, [](char* l) { return ImprimeCode128_C(l, 1, 2, 3); }); }},
      {"ImprimeCode128_C refused list", 0, 0,
       [&in] {
         return with_list(in.too_many_pieces.c_str(),
                          [](char* l) { return ImprimeCode128_C(l, 1, 2, 3); });
       }},
  };
#if QUILLMAR_EARLIER_BUILD
  cases.push_back({"ImprimeTxFormatado longest", 1, 1,
                   [&in] { return ImprimeTxFormatado(in.formatted_max.c_str(), 1, 1, 2, 8); }});
  cases.push_back({"ImprimeCode128C", 1, 1,
                   [] { return with_list(kPairs, [](char* l) { return ImprimeCode128C(l); }); }});
  cases.push_back({"ImprimeCodigoQRCODE longest", 1, 1,
                   [&in] { return ImprimeCodigoQRCODE(1, 2, 4, 1, in.qr1_max.c_str()); }});
#else
  cases.push_back({"Le_VersaoDLL", 0, 0, [] { return Le_VersaoDLL() != nullptr ? 1 : 0; }});
  cases.push_back({"ImprimeTextoLF longest", 1, 1,
                   [&in] { return ImprimeTextoLF(in.text_lf_max.c_str(), 1, 1, 2, 1, 3); }});
  cases.push_back({"ImprimeTexto180 longest", 1, 1,
                   [&in] { return ImprimeTexto180(in.text_180_max.c_str(), 1, 1, 2, 1); }});
  cases.push_back({"ImprimeTextoInvertido longest", 1, 1,
                   [&in] { return ImprimeTextoInvertido(in.text_reverse_max.c_str(), 1, 1, 2); }});
  cases.push_back({"ImprimeTxFormatado longest", 1, 1,
                   [&in] { return ImprimeTxFormatado(in.formatted_max.c_str(), 1, 2, 8); }});
  cases.push_back({"ImprimeCode128C", 1, 1, [] {
                     return with_list(kPairs, [](char* l) { return ImprimeCode128C(l, 1, 2); });
                   }});
  cases.push_back({"ImprimeQRCODE_M1 longest", 1, 1,
                   [&in] { return ImprimeQRCODE_M1(1, 2, 4, 1, in.qr1_max.c_str()); }});
  cases.push_back({"ImprimeQRCODE_M2 longest", 1, 1,
                   [&in] { return ImprimeQRCODE_M2(1, 2, 4, 1, in.symbol_max.c_str()); }});
  cases.push_back(
      {"ImprimeQRCODE_M2 null", 0, 0, [] { return ImprimeQRCODE_M2(1, 2, 4, 1, nullptr); }});
  cases.push_back({"ImprimePDF417_M2 longest", 1, 1,
                   [&in] { return ImprimePDF417_M2(1, 3, 2, 1, in.symbol_max.c_str()); }});
  cases.push_back({"ImprimeDataMatrix_M2 longest", 1, 1,
                   [&in] { return ImprimeDataMatrix_M2(1, 2, 2, 3, in.symbol_max.c_str()); }});
#endif
  return cases;
}

// Answers every status request at once, so that no query waits.
void answer_status(FakePrinter& p) {
  p.answer(hex("10 04 01"), hex("16"));
  p.answer(hex("1B 76 01"), hex("00"));
  p.answer(hex("1D 72 02"), hex("01"));
}

// Runs every export under the counters; `frames` picks the expected count.
void check_every_export(FakePrinter* printer, int ExportCase::*frames) {
  for (const ExportCase& c : export_cases()) {
    SCOPED_TRACE(c.name);
    Counts counts;
    {
      CountScope scope;
      (void)c.call();
      counts = scope.counts();
    }
    EXPECT_EQ(0u, counts.allocations) << "heap allocations";
    EXPECT_EQ(static_cast<uint64_t>(c.*frames), counts.writes) << "writes or sends";
    if (printer != nullptr) {
      // Each write carried a whole frame: the printer got every byte written.
      const Bytes got = printer->take(counts.bytes);
      EXPECT_EQ(counts.bytes, got.size());
    }
  }
}

TEST(Counters, SeeAllocationsAndWritesOfOtherObjects) {
  // strdup allocates inside the C library, and the pipe write is a real one:
  // if either is missed the interposition is broken and every count below
  // would pass for the wrong reason.
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  Counts counts;
  {
    CountScope scope;
    char* copy = strdup("quillmar");
    free(copy);
    ASSERT_EQ(1, write(fds[1], "x", 1));
    counts = scope.counts();
  }
  close(fds[0]);
  close(fds[1]);
  EXPECT_GE(counts.allocations, 1u);
  EXPECT_EQ(1u, counts.writes);
}

using ExportsOnSerial = SerialTest;
TEST_F(ExportsOnSerial, AllocateNothingAndWriteOncePerFrame) {
  answer_status(printer());
  check_every_export(&printer(), &ExportCase::serial_frames);
}

using ExportsOverTcp = TcpTest;
TEST_F(ExportsOverTcp, AllocateNothingAndSendOncePerFrame) {
  answer_status(printer());
  check_every_export(&printer(), &ExportCase::tcp_frames);
}

TEST(ExportsWithNothingOpen, AllocateNothingAndWriteNothing) {
  for (const ExportCase& c : export_cases()) {
    SCOPED_TRACE(c.name);
    CountScope scope;
    (void)c.call();
    EXPECT_EQ(0u, scope.counts().allocations);
    EXPECT_EQ(0u, scope.counts().writes);
  }
}

TEST(ConnectionExports, AllocateNothingAndWriteNothing) {
  PtyPrinter pty;
  TcpPrinter tcp;
  const std::string missing = unused_loopback_address();
  CountScope scope;
  AbrePortaSerial(pty.path().c_str(), 3);
  AbrePortaSerial("/dev/quillmar-no-such-port", 0);
  FechaPortaSerial();
  AbreSocket(tcp.address().c_str(), 0);
  AbreSocket(tcp.address().c_str(), 0);  // refused: already open
  FechaSocket();
  AbreSocket(missing.c_str(), 0);
  AbreSocket("not an address", 0);
  FechaSocket();
  EXPECT_EQ(0u, scope.counts().allocations);
  EXPECT_EQ(0u, scope.counts().writes);
}

}  // namespace
}  // namespace qtest
