// Fault rows: printers that stop reading, over TCP and on the serial line,
// between frames and in the middle of one.
#include <cstddef>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "fake_printer.h"
#include "fault_table.h"
#include "quillmar.h"

namespace qtest {
namespace {

// The small receive buffer makes the connection fill after less data. Reading stops only after the
// open has succeeded, so the failure belongs to the sending side.
void never_reads_tcp(Figures& fig) {
  TcpPrinter::Options o;
  o.receive_buffer = 4096;
  TcpPrinter printer(o);
  ASSERT_EQ(1, AbreSocket(printer.address().c_str(), 0));
  printer.set_reading(false);
  const int accepted = fill_until_refused(fig, 5000);
  // A negative count means that no frame was ever refused.
  EXPECT_GE(accepted, 0) << "every frame was reported sent";
  // The 100 ms limit shows that a later frame fails at once and does not wait out another send
  // deadline.
  const Timed next = timed(fig, 100, "the frame after", [] { return AcionaGuilhotina(); });
  EXPECT_EQ(0, next.result);
  EXPECT_EQ(1, FechaSocket());
  fig.note("frames accepted", accepted);
}

void never_reads_serial(Figures& fig) {
  PtyPrinter printer;
  ASSERT_EQ(1, AbrePortaSerial(printer.path().c_str(), 0));
  printer.set_reading(false);
  const int accepted = fill_until_refused(fig, 2000);
  EXPECT_GE(accepted, 0) << "every frame was reported written";
  // Closing must still succeed with unsent data in the line.
  EXPECT_EQ(1, FechaPortaSerial());
  fig.note("frames accepted", accepted);
}

// The printer stops reading in the middle of a frame; the frames after the
// one cut short fail at once until the port is opened again.
void frame_cut_short(Figures& fig) {
  PtyPrinter printer;
  ASSERT_EQ(1, AbrePortaSerial(printer.path().c_str(), 0));
  printer.set_reading(false);
  const std::string text(1000, 'x');
  int accepted = 0;
  // A frame is the 1000 characters plus 18 bytes of commands and line feed, hence 1018. The cap of
  // 200 frames ends the loop if the line never fills.
  while (accepted < 200 && timed(fig, write_ms(1018), "ImprimeTexto into a full line", [&] {
                             return ImprimeTexto(text.c_str(), 0, 0, 0, 0);
                           }).result == 1) {
    ++accepted;
  }
  const Timed next = timed(fig, 100, "the frame after", [] { return AcionaGuilhotina(); });
  EXPECT_EQ(0, next.result);
  EXPECT_LT(next.ms, 100);
  printer.set_reading(true);
  // Asks for one byte more than the accepted frames hold. With 3 accepted that is 3055, and
  // anything above 3054 must come from the frame that was refused.
  const size_t out = printer.take(static_cast<size_t>(accepted) * 1018 + 1).size();
  EXPECT_GT(out, static_cast<size_t>(accepted) * 1018) << "no frame was cut short";
  // Opens again without closing first; this alone must clear the failed state, as the next frame
  // shows.
  EXPECT_EQ(1, AbrePortaSerial(printer.path().c_str(), 0));
  EXPECT_EQ(1, AcionaGuilhotina());
  fig.note("frames accepted", accepted);
  // The difference is how much of the refused frame got out before the deadline.
  fig.note("bytes of the cut frame out", static_cast<int64_t>(out) - accepted * 1018);
  fig.note("ms of the frame after", next.ms);
}

}  // namespace

// Each time limit is computed from the full frame size, so a row that changes its text length must
// change its write_ms argument as well: 8000 characters make 8018 bytes.
void add_not_reading_rows(std::vector<FaultRow>& rows) {
  rows.insert(
      rows.end(),
      {
          {"PrinterNeverReadsTcp", "printer never reads", "TCP peer stops reading, SO_RCVBUF 4096",
           "ImprimeTexto (8000 bytes) until refused", write_ms(8018),
           "0 once the send deadline passes; later frames 0 at once; FechaSocket 1",
           never_reads_tcp},
          {"PrinterNeverReadsSerial", "printer never reads",
           "pseudo-terminal whose far side stops reading",
           "ImprimeTexto (8000 bytes) until refused", write_ms(8018),
           "0 once the write deadline passes; the port still closes", never_reads_serial},
          {"FrameCutShortSerial", "frame cut short on the serial line",
           "pseudo-terminal whose far side stops reading mid-frame",
           "ImprimeTexto (1000 bytes) until refused, then AcionaGuilhotina", write_ms(1018),
           "0 after the write deadline; later frames 0 at once until AbrePortaSerial",
           frame_cut_short},
      });
}

}  // namespace qtest
