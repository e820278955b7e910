// Fault rows: status queries that go unanswered, are answered late, or meet
// input the printer sent before the query or keeps sending through it.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "fake_printer.h"
#include "fault_table.h"
#include "flood_peer.h"
#include "quillmar.h"

namespace qtest {
namespace {

// Checks what a status query returns when its reply is missing, late or buried in other input. The
// row functions open a TCP or serial fake and pass on to a shared helper, so both transports meet
// the same checks. Without a reply Le_Status gives 1 and Le_Status_Gaveta gives 0, while a reply
// of 1E gives 9, which a stale 12 must not replace. The queries name no connection, so a row has
// to open one first.
void unanswered_status(FakePrinter& printer, Figures& fig) {
  (void)printer;
  const Timed s = timed(fig, kReplyMs, "Le_Status", [] { return Le_Status(); });
  EXPECT_EQ(1, s.result);
  EXPECT_GE(s.ms, kReplyMs - 50) << "the wait ended before its deadline";
  const Timed d = timed(fig, kReplyMs, "Le_Status_Gaveta", [] { return Le_Status_Gaveta(); });
  EXPECT_EQ(0, d.result);
}

void never_answered_tcp(Figures& fig) {
  TcpPrinter printer;
  ASSERT_EQ(1, AbreSocket(printer.address().c_str(), 0));
  unanswered_status(printer, fig);
}

void never_answered_serial(Figures& fig) {
  PtyPrinter printer;
  ASSERT_EQ(1, AbrePortaSerial(printer.path().c_str(), 0));
  unanswered_status(printer, fig);
}

// The reply to the first query comes after its deadline; the second query
// must read its own reply, not the late one.
void late_answer(FakePrinter& printer, Figures& fig) {
  // With a deadline of 2000 ms the 12 leaves after 2500: the first call gives up at about 2000,
  // and the sleep of 900 carries the test to about 2900, when the byte has arrived.
  printer.answer(hex("10 04 01"), hex("12"), std::chrono::milliseconds(kReplyMs + 500));
  const Timed first = timed(fig, kReplyMs, "Le_Status (late reply)", [] { return Le_Status(); });
  EXPECT_EQ(1, first.result);
  std::this_thread::sleep_for(std::chrono::milliseconds(900));  // the late 12 is now queued
  // The rule for 12 has to go before the new one is set, or the second query could be answered by
  // it.
  printer.clear_answers();
  printer.answer(hex("10 04 01"), hex("1E"));
  const Timed second = timed(fig, kReplyMs, "Le_Status (next query)", [] { return Le_Status(); });
  EXPECT_EQ(9, second.result) << "the late byte answered the next query";
  fig.note("second query result", second.result);
}

void answered_late_tcp(Figures& fig) {
  TcpPrinter printer;
  ASSERT_EQ(1, AbreSocket(printer.address().c_str(), 0));
  late_answer(printer, fig);
}

void answered_late_serial(Figures& fig) {
  PtyPrinter printer;
  ASSERT_EQ(1, AbrePortaSerial(printer.path().c_str(), 0));
  late_answer(printer, fig);
}

// A printer that sent 200 KiB before the query, or floods through it.
void stale_input(Figures& fig, FloodPeer::Over over, bool during) {
  // The peer answers a query with 1E but fills the line with 12, so a result of 9 marks the true
  // reply.
  FloodPeer peer(over, 0x1E);  // offline: 9
  if (over == FloodPeer::Over::kTcp) {
    ASSERT_EQ(1, AbreSocket(peer.where().c_str(), 0));
  } else {
    ASSERT_EQ(1, AbrePortaSerial(peer.where().c_str(), 0));
  }
  if (!during) {
    // 200 * 1024 is 204800 bytes, sent before the first query; the extra second in the deadline
    // leaves time to read past them.
    peer.burst(200 * 1024, 0x12);
    // Four queries, since input left over from one could still spoil the next.
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(9, timed(fig, kReplyMs + 1000, "Le_Status", [] { return Le_Status(); }).result);
    }
    return;
  }
  peer.flood(0x12);
  for (int i = 0; i < 3; ++i) {
    // Here 1 means that the reply could not be told from the flood; the call must give up and not
    // read on for as long as bytes come.
    EXPECT_EQ(1, timed(fig, 1000, "Le_Status in a flood", [] { return Le_Status(); }).result);
  }
  peer.stop_flood();
  // Starts at 1 so that the loop runs; flood bytes still in the buffers may cost some queries, and
  // up to 10 are allowed before the check for 9.
  int status = 1, queries = 0;
  while (status == 1 && queries < 10) {
    ++queries;
    status = timed(fig, kReplyMs + 1000, "Le_Status after", [] { return Le_Status(); }).result;
  }
  EXPECT_EQ(9, status);
  fig.note("queries after the flood until the reply", queries);
}

void stale_before_query_tcp(Figures& fig) { stale_input(fig, FloodPeer::Over::kTcp, false); }
void flood_tcp(Figures& fig) { stale_input(fig, FloodPeer::Over::kTcp, true); }
void flood_serial(Figures& fig) { stale_input(fig, FloodPeer::Over::kPty, true); }

}  // namespace

void add_status_rows(std::vector<FaultRow>& rows) {
  rows.insert(
      rows.end(),
      {
          {"StatusNeverAnsweredTcp", "status query never answered", "TCP peer with no answer rule",
           "Le_Status, Le_Status_Gaveta", kReplyMs, "1 and 0 after the reply deadline",
           never_answered_tcp},
          {"StatusNeverAnsweredSerial", "status query never answered",
           "pseudo-terminal with no answer rule", "Le_Status, Le_Status_Gaveta", kReplyMs,
           "1 and 0 after the reply deadline", never_answered_serial},
          {"StatusAnsweredLateTcp", "status answered late", "TCP peer answers 12 after 2500 ms",
           "Le_Status twice", kReplyMs, "1, then the second query's own reply (1E: 9)",
           answered_late_tcp},
          {"StatusAnsweredLateSerial", "status answered late",
           "pseudo-terminal answers 12 after 2500 ms", "Le_Status twice", kReplyMs,
           "1, then the second query's own reply (1E: 9)", answered_late_serial},
          {"StaleInputBeforeQueryTcp", "stale input beyond the old discard",
           "TCP peer sends 200 KiB before the query", "Le_Status x4", kReplyMs + 1000,
           "9 every time (the reply), never a stale byte's code", stale_before_query_tcp},
          {"StaleInputFloodTcp", "input that keeps coming", "TCP peer floods through the queries",
           "Le_Status x3, then after the flood", 1000,
           "1 (no reply) during the flood, 9 once it stops", flood_tcp},
          {"StaleInputFloodSerial", "input that keeps coming",
           "pseudo-terminal peer floods through the queries", "Le_Status x3, then after the flood",
           1000, "1 (no reply) during the flood, 9 once it stops", flood_serial},
      });
}

}  // namespace qtest
