// Fault rows: connections reset and lines closed in the middle of the stream.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "fake_printer.h"
#include "fault_table.h"
#include "quillmar.h"
#include "watchdog.h"

namespace qtest {
namespace {

using std::chrono::steady_clock;

// Breaks the connection while frames are on their way and checks that the library stops reporting
// success. A row sends until a call returns 0, then checks that later sends fail as well and that
// the close still answers 1. The TCP rows set the bytes reported sent against those the peer
// received; the serial row has a second thread close the far side while the line is full.
void reset_after(size_t k, Figures& fig) {
  TcpPrinter::Options o;
  o.reset_after = k;
  TcpPrinter printer(o);
  ASSERT_EQ(1, AbreSocket(printer.address().c_str(), 0));
  const std::string line = "reset test line....";  // 19 bytes + 18 of frame
  size_t reported = 0;
  int first_failure = -1;
  for (int i = 0; i < 40; ++i) {
    const Timed t = timed(fig, write_ms(line.size() + 18), "ImprimeTexto to a resetting peer",
                          [&] { return ImprimeTexto(line.c_str(), 0, 0, 0, 0); });
    if (t.result == 1) {
      reported += line.size() + 18;
      EXPECT_EQ(-1, first_failure) << "a frame was reported sent after one failed";
    } else if (first_failure < 0) {
      first_failure = i;
    }
    // Gives the reset time to arrive before the next frame; a frame of 37 bytes can be reported
    // sent although the peer took one byte of it.
    printer.sync();
  }
  const size_t received = printer.take().size();
  EXPECT_NE(-1, first_failure) << "no failure reported after the reset";
  EXPECT_LE(received, k);
  EXPECT_EQ(1, timed(fig, kReplyMs, "Le_Status after reset", [] { return Le_Status(); }).result);
  EXPECT_EQ(1, FechaSocket());
  fig.note("first failed call", first_failure);
  fig.note("bytes reported sent", static_cast<int64_t>(reported));
  fig.note("bytes received", static_cast<int64_t>(received));
  // min keeps the unsigned difference from wrapping: with 74 bytes reported and 100 received,
  // because part of a refused frame arrived, the loss is 0.
  fig.note("bytes lost", static_cast<int64_t>(reported - std::min(reported, received)));
}

// One row per reset point: the peer resets after K bytes.
template <size_t K>
void reset_after_bytes(Figures& fig) {
  reset_after(K, fig);
}

// run is a plain function pointer and cannot carry a captured value, so the byte count goes in as
// a template argument.
template <size_t K>
FaultRow reset_row() {
  return {"ResetAfter" + std::to_string(K) + "Bytes",
          "connection reset mid-stream",
          "TCP peer resets each connection after k bytes",
          "ImprimeTexto x40, Le_Status",
          write_ms(37),
          "0 from the first refused frame on, never success after it",
          reset_after_bytes<K>};
}

void pty_closed_mid_write(Figures& fig) {
  PtyPrinter printer;
  ASSERT_EQ(1, AbrePortaSerial(printer.path().c_str(), 0));
  printer.set_reading(false);
  std::atomic<int64_t> closed_at{0};
  const auto t0 = steady_clock::now();
  // From here to the join no ASSERT may return, since destroying a joinable thread ends the
  // program.
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    printer.close_far_side();
    closed_at = ms_since(t0);
  });
  const int accepted = fill_until_refused(fig, 2000);
  const int64_t refused_at = ms_since(t0);
  closer.join();
  EXPECT_GE(accepted, 0) << "every frame was reported written";
  EXPECT_EQ(0, timed(fig, 100, "ImprimeAutoTeste after the close", [] {
                 return ImprimeAutoTeste();
               }).result);
  EXPECT_EQ(1, FechaPortaSerial());
  fig.note("frames accepted", accepted);
  fig.note("ms from close to refusal", refused_at - closed_at.load());
}

}  // namespace

void add_reset_and_close_rows(std::vector<FaultRow>& rows) {
  rows.insert(rows.end(),
              {
                  {"PtyClosedMidWrite", "far side of the pseudo-terminal closed mid-write",
                   "the printer stops reading and closes its side 300 ms later",
                   "ImprimeTexto (8000 bytes) until refused", write_ms(8018),
                   "0 once the line is gone; FechaPortaSerial 1", pty_closed_mid_write},
                  reset_row<1>(),
                  reset_row<2>(),
                  reset_row<3>(),
                  reset_row<10>(),
                  reset_row<100>(),
              });
}

}  // namespace qtest
