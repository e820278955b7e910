// One write per job, counted: the counters (tests/faults/counters.h) see
// every write and send of the calling thread, the library's included. Inside
// a job nothing is written; qm_end writes the job in one call, and with
// confirm one more for the status query. Outside a job, one write per call.
#include "counters.h"
#include "printer_fixture.h"

namespace qmtest {
namespace {

using qfault::Counts;
using qfault::CountScope;

void Receipt(qm_printer* p) {
  EXPECT_EQ(QM_OK, qm_style(p, "align=center,bold=1"));
  EXPECT_EQ(QM_OK, qm_text(p, "Café\n"));
  EXPECT_EQ(QM_OK, qm_style(p, "align=left,bold=0"));
  EXPECT_EQ(QM_OK, qm_text(p, "1 x espresso   2,50\n"));
  EXPECT_EQ(QM_OK, qm_barcode(p, "ean8", "9638507", nullptr));
  EXPECT_EQ(QM_OK, qm_qr(p, "https://example.com/r/1", 23, nullptr));
  EXPECT_EQ(QM_OK, qm_cut(p, 1));
}
constexpr uint64_t kReceiptCalls = 7;

class Writes : public OnPrinter {};

TEST_P(Writes, AJobIsOneWriteAtItsEnd) {
  const Replies replies;
  ASSERT_NO_FATAL_FAILURE(Open("", &replies));
  Counts inside, end;
  {
    CountScope scope;
    ASSERT_EQ(QM_OK, qm_begin(printer()));
    Receipt(printer());
    inside = scope.counts();
  }
  {
    CountScope scope;
    ASSERT_EQ(QM_OK, qm_end(printer(), 0)) << Error();
    end = scope.counts();
  }
  EXPECT_EQ(0u, inside.writes) << "written inside the job";
  EXPECT_EQ(1u, end.writes);
  EXPECT_EQ(end.bytes, Received(end.bytes).size());
}

TEST_P(Writes, AConfirmedJobIsTheJobThenTheQuery) {
  const Replies replies;
  ASSERT_NO_FATAL_FAILURE(Open("", &replies));
  ASSERT_EQ(QM_OK, qm_begin(printer()));
  Receipt(printer());
  // A capture file answers nothing: the query is written all the same.
  const int answered = kind() == Kind::kFile ? QM_ENOREPLY : QM_OK;
  Counts end;
  {
    CountScope scope;
    ASSERT_EQ(answered, qm_end(printer(), 1)) << Error();
    end = scope.counts();
  }
  EXPECT_EQ(2u, end.writes);
  const Bytes got = Received(end.bytes);
  ASSERT_EQ(end.bytes, got.size());
  EXPECT_EQ("10 04 01", to_hex(Bytes(got.end() - 3, got.end())));
}

TEST_P(Writes, OutsideAJobEachCallIsOneWrite) {
  ASSERT_NO_FATAL_FAILURE(Open());
  Counts calls;
  {
    CountScope scope;
    Receipt(printer());
    calls = scope.counts();
  }
  EXPECT_EQ(kReceiptCalls, calls.writes);
  EXPECT_EQ(calls.bytes, Received(calls.bytes).size());
}

INSTANTIATE_TEST_SUITE_P(All, Writes,
                         ::testing::Values(Kind::kTcp, Kind::kTcpName, Kind::kSerial, Kind::kFile),
                         KindCaseName);

}  // namespace
}  // namespace qmtest
