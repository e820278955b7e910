// The fault rows that Wine can show: printers that misbehave toward
// Quillmar.dll, each call under a watchdog so that a regression fails instead
// of hanging. Every row prints the figures it measured. Wine's timing is not
// real Windows timing: the bounds here are Wine's, with slack.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "fake_printer.h"
#include "quillmar.h"
#include "watchdog.h"

namespace qtest {
namespace {

using std::chrono::steady_clock;

constexpr int kSlackMs = 1500;
constexpr int kConnectMs = 3000;
constexpr int kReplyMs = 2000;
int write_ms(size_t n) { return 1000 + static_cast<int>(n); }

const std::string kLongText(8000, 'W');

struct Timed {
  int result;
  int64_t ms;
};

// Runs one call under a watchdog at deadline + slack.
Timed timed(int deadline_ms, const char* what, const std::function<int()>& call) {
  Watchdog dog(deadline_ms + kSlackMs, what);
  const auto t0 = steady_clock::now();
  const int r = call();
  const int64_t ms = ms_since(t0);
  EXPECT_LE(ms, deadline_ms + kSlackMs) << what;
  std::printf("  %s: %d after %lld ms\n", what, r, static_cast<long long>(ms));
  return {r, ms};
}

// Long frames into a printer that stopped reading, until one is refused; the
// number accepted before that, or -1.
int fill_until_refused(int limit) {
  for (int i = 0; i < limit; ++i) {
    Watchdog dog(write_ms(kLongText.size() + 18) + kSlackMs, "ImprimeTexto into a full peer");
    if (ImprimeTexto(kLongText.c_str(), 0, 0, 0, 0) == 0) return i;
  }
  return -1;
}

void unanswered_status() {
  const Timed s = timed(kReplyMs, "Le_Status, no answer", [] { return Le_Status(); });
  EXPECT_EQ(1, s.result);
  EXPECT_GE(s.ms, kReplyMs - 50) << "the wait ended before its deadline";
  EXPECT_EQ(
      0, timed(kReplyMs, "Le_Status_Gaveta, no answer", [] { return Le_Status_Gaveta(); }).result);
}

// The first reply comes after the deadline; the next query reads its own.
void late_answer(FakePrinter& printer) {
  printer.answer(hex("10 04 01"), hex("12"), milliseconds(kReplyMs + 500));
  EXPECT_EQ(1, timed(kReplyMs, "Le_Status, late reply", [] { return Le_Status(); }).result);
  std::this_thread::sleep_for(milliseconds(900));  // the late 12 is now waiting
  printer.clear_answers();
  printer.answer(hex("10 04 01"), hex("1E"));
  EXPECT_EQ(9, timed(kReplyMs, "Le_Status, next query", [] { return Le_Status(); }).result)
      << "the late byte answered the next query";
}

// More than an old 64 KiB discard waits before the query; then every query
// reads the printer's own answer, never a stale byte.
void stale_burst(FakePrinter& printer, size_t n) {
  printer.send(Bytes(n, 0x12));                // drawer open: 32
  printer.answer(hex("10 04 01"), hex("1E"));  // offline: 9
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(
        9,
        timed(kReplyMs + 1000, "Le_Status after a stale burst", [] { return Le_Status(); }).result)
        << "query " << i;
  }
}

void reset_after(size_t k) {
  TcpPrinter::Options o;
  o.reset_after = k;
  TcpPrinter printer(o);
  ASSERT_EQ(1, AbreSocket(printer.address().c_str(), 0));
  const std::string line = "reset test line....";
  int first_failure = -1;
  for (int i = 0; i < 40; ++i) {
    Watchdog dog(write_ms(line.size() + 18) + kSlackMs, "ImprimeTexto to a resetting peer");
    if (ImprimeTexto(line.c_str(), 0, 0, 0, 0) == 1) {
      EXPECT_EQ(-1, first_failure) << "a frame was reported sent after one failed";
    } else if (first_failure < 0) {
      first_failure = i;
    }
    printer.sync();
  }
  EXPECT_NE(-1, first_failure) << "no failure reported after the reset";
  EXPECT_LE(printer.take().size(), k);
  EXPECT_EQ(1, timed(kReplyMs, "Le_Status after the reset", [] { return Le_Status(); }).result);
  EXPECT_EQ(1, FechaSocket());
  std::printf("  first failed call %d\n", first_failure);
}

struct Row {
  const char* id;
  std::function<void()> run;
};
void PrintTo(const Row& r, std::ostream* os) { *os << r.id; }

const Row kRows[] = {
    {"HandshakeNeverCompletes",
     [] {
       StalledAddress stalled;
       const Timed t = timed(kConnectMs, "AbreSocket, handshake never completes",
                             [&] { return AbreSocket(stalled.address().c_str(), 0); });
       EXPECT_EQ(0, t.result);
       EXPECT_GE(t.ms, kConnectMs - 50);
       EXPECT_EQ(0, ImprimeAutoTeste()) << "a frame was reported sent with nothing open";
     }},
    {"ConnectionRefused",
     [] {
       TcpPrinter::Options o;
       o.listen = false;
       TcpPrinter printer(o);
       EXPECT_EQ(0, timed(kConnectMs, "AbreSocket, refused", [&] {
                      return AbreSocket(printer.address().c_str(), 0);
                    }).result);
       EXPECT_EQ(0, ImprimeTexto("x", 0, 0, 0, 0));
     }},
    {"PrinterNeverReadsTcp",
     [] {
       TcpPrinter::Options o;
       o.receive_buffer = 4096;
       TcpPrinter printer(o);
       ASSERT_EQ(1, AbreSocket(printer.address().c_str(), 0));
       printer.set_reading(false);
       const int accepted = fill_until_refused(5000);
       EXPECT_GE(accepted, 0) << "every frame was reported sent";
       EXPECT_EQ(0, timed(100, "the frame after", [] { return AcionaGuilhotina(); }).result);
       EXPECT_EQ(1, FechaSocket());
       std::printf("  frames accepted %d\n", accepted);
     }},
    {"PrinterNeverReadsSerial",
     [] {
       PtyPrinter printer;
       ASSERT_EQ(1, AbrePortaSerial(printer.path().c_str(), 0));
       printer.set_reading(false);
       const int accepted = fill_until_refused(2000);
       EXPECT_GE(accepted, 0) << "every frame was reported written";
       EXPECT_EQ(1, FechaPortaSerial());
       std::printf("  frames accepted %d\n", accepted);
     }},
    {"StatusNeverAnsweredTcp",
     [] {
       TcpPrinter printer;
       ASSERT_EQ(1, AbreSocket(printer.address().c_str(), 0));
       unanswered_status();
     }},
    {"StatusNeverAnsweredSerial",
     [] {
       PtyPrinter printer;
       ASSERT_EQ(1, AbrePortaSerial(printer.path().c_str(), 0));
       unanswered_status();
     }},
    {"StatusAnsweredLateTcp",
     [] {
       TcpPrinter printer;
       ASSERT_EQ(1, AbreSocket(printer.address().c_str(), 0));
       late_answer(printer);
     }},
    {"StatusAnsweredLateSerial",
     [] {
       PtyPrinter printer;
       ASSERT_EQ(1, AbrePortaSerial(printer.path().c_str(), 0));
       late_answer(printer);
     }},
    {"StaleBurstBeforeQueryTcp",
     [] {
       TcpPrinter printer;
       ASSERT_EQ(1, AbreSocket(printer.address().c_str(), 0));
       stale_burst(printer, 100 * 1024);
     }},
    {"StaleBurstBeforeQuerySerial",
     [] {
       PtyPrinter printer;
       ASSERT_EQ(1, AbrePortaSerial(printer.path().c_str(), 0));
       stale_burst(printer, 2048);
     }},
    {"ResetAfter1Byte", [] { reset_after(1); }},
    {"ResetAfter3Bytes", [] { reset_after(3); }},
    {"ResetAfter100Bytes", [] { reset_after(100); }},
    {"ComPortFarSideClosedMidWrite",
     [] {
       PtyPrinter printer;
       ASSERT_EQ(1, AbrePortaSerial(printer.path().c_str(), 0));
       printer.set_reading(false);
       std::thread closer([&] {
         std::this_thread::sleep_for(milliseconds(300));
         printer.close_far_side();
       });
       const int accepted = fill_until_refused(2000);
       closer.join();
       EXPECT_GE(accepted, 0) << "every frame was reported written";
       EXPECT_EQ(0, timed(write_ms(4), "ImprimeAutoTeste after the close", [] {
                      return ImprimeAutoTeste();
                    }).result);
       EXPECT_EQ(1, FechaPortaSerial());
       std::printf("  frames accepted %d\n", accepted);
     }},
};

class WineFaultRow : public ::testing::TestWithParam<Row> {};

TEST_P(WineFaultRow, BoundedAndReported) { GetParam().run(); }

INSTANTIATE_TEST_SUITE_P(Rows, WineFaultRow, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& row) { return row.param.id; });

// Every WSAStartup of the library is balanced by a WSACleanup: a failed
// connect releases the layer at once, a connection when FechaSocket closes
// it. Counted by draining the layer (which ends every socket, so only while
// none is open): only the test's own start-ups remain.
int startups_left() {
  int n = 0;
  while (::WSACleanup() == 0) ++n;
  WSADATA wsa;
  for (int i = 0; i < n; ++i) ::WSAStartup(MAKEWORD(2, 2), &wsa);
  return n;
}

TEST(Winsock, EveryStartupIsReleased) {
  std::string refused;
  {
    TcpPrinter::Options o;
    o.listen = false;
    TcpPrinter nothing(o);
    refused = nothing.address();
  }
  const int own = startups_left();
  ASSERT_GE(own, 1);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(0, AbreSocket(refused.c_str(), 0));
  EXPECT_EQ(own, startups_left()) << "a failed connect kept the socket layer";
  {
    TcpPrinter printer;
    for (int i = 0; i < 20; ++i) {
      ASSERT_EQ(1, AbreSocket(printer.address().c_str(), 0));
      ASSERT_EQ(1, AcionaGuilhotina());
      ASSERT_EQ(1, FechaSocket());
    }
  }
  EXPECT_EQ(own, startups_left()) << "FechaSocket left the socket layer started";
}

}  // namespace
}  // namespace qtest
