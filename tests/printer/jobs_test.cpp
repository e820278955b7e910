// Jobs over every kind of target: nothing goes out between qm_begin and
// qm_end, then the whole job at once; a job that outgrows QM_JOB_MAX is
// refused whole; qm_end with confirm succeeds only when the printer answered
// the status query that follows the job; a dropped job leaves the object
// knowing what the printer really has.
#include <string>
#include <thread>

#include "printer_fixture.h"

namespace qmtest {
namespace {

// A receipt's calls and the bytes they make.
void Receipt(qm_printer* p) {
  EXPECT_EQ(QM_OK, qm_style(p, "align=center,bold=1"));
  EXPECT_EQ(QM_OK, qm_text(p, "Café\n"));
  EXPECT_EQ(QM_OK, qm_style(p, "align=left,bold=0"));
  EXPECT_EQ(QM_OK, qm_text(p, "1 x espresso   2,50\n"));
  EXPECT_EQ(QM_OK, qm_barcode(p, "ean8", "9638507", nullptr));
  EXPECT_EQ(QM_OK, qm_cut(p, 1));
}
Bytes ReceiptBytes() {
  return hex("1B 61 01 1B 45 01 1B 74 10") + text_bytes("Caf\xE9\n") + hex("1B 61 00 1B 45 00") +
         text_bytes("1 x espresso   2,50\n") +
         hex("1D 68 50 1D 77 03 1D 48 02 1D 6B 44 07 39 36 33 38 35 30 37 1D 56 42 00");
}

class Jobs : public OnPrinter {};

TEST_P(Jobs, NothingGoesOutUntilTheEndThenAll) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_EQ(QM_OK, qm_begin(printer()));
  Receipt(printer());
  EXPECT_EQ("", to_hex(Received(0, milliseconds(200)))) << "bytes went out inside the job";
  ASSERT_EQ(QM_OK, qm_end(printer(), 0)) << Error();
  const Bytes want = ReceiptBytes();
  EXPECT_EQ(to_hex(want), to_hex(Received(want.size())));
  // Outside a job each call goes out at once again.
  EXPECT_EQ(QM_OK, qm_feed(printer(), 2));
  EXPECT_EQ("1B 64 02", to_hex(Received(3)));
}

// Jobs one after another each send their own bytes once: the one before
// leaves nothing behind, however large it was (a frame longer than a small
// call's, a job past the buffer an object keeps).
TEST_P(Jobs, JobsInARowEachSendTheirOwnBytes) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const std::string data(600, 'q');
  const Bytes symbol = hex("1D 5A 00 1B 5A 04 02 03 58 02") + text_bytes(data);
  const std::string big(70 * 1024, 'x');
  Bytes again = ReceiptBytes();  // the code table is in force already
  again.erase(again.begin() + 6, again.begin() + 9);
  struct Job {
    const char* what;
    void (*calls)(qm_printer*, const std::string&, const std::string&);
    Bytes want;
  } jobs[] = {
      {"receipt", [](qm_printer* p, const std::string&, const std::string&) { Receipt(p); },
       ReceiptBytes()},
      {"PDF417 of 600 bytes",
       [](qm_printer* p, const std::string& d, const std::string&) {
         EXPECT_EQ(QM_OK, qm_pdf417(p, d.data(), d.size(), nullptr));
       },
       symbol},
      {"70 KiB",
       [](qm_printer* p, const std::string&, const std::string& b) {
         EXPECT_EQ(QM_OK, qm_raw(p, b.data(), b.size()));
       },
       text_bytes(big)},
      {"receipt again", [](qm_printer* p, const std::string&, const std::string&) { Receipt(p); },
       again},
  };
  for (const Job& j : jobs) {
    SCOPED_TRACE(j.what);
    ASSERT_EQ(QM_OK, qm_begin(printer()));
    j.calls(printer(), data, big);
    ASSERT_EQ(QM_OK, qm_end(printer(), 0)) << Error();
    const Bytes got = Received(j.want.size());
    EXPECT_TRUE(got == j.want) << to_hex(
        Bytes(got.begin(), got.begin() + std::min<size_t>(got.size(), 64)));
  }
  EXPECT_EQ("", to_hex(Received(0, milliseconds(200)))) << "more than the jobs went out";
}

TEST_P(Jobs, OneOverTheLimitIsRefusedWhole) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const std::string big(QM_JOB_MAX - 5, 'x');  // after 10 bytes of text
  ASSERT_EQ(QM_OK, qm_begin(printer()));
  EXPECT_EQ(QM_OK, qm_text(printer(), "before\n"));
  EXPECT_EQ(QM_ETOOBIG, qm_raw(printer(), big.data(), big.size()));
  EXPECT_TRUE(Says(Error(), "at most " + std::to_string(QM_JOB_MAX)));
  // Whatever follows is refused too, small or not.
  EXPECT_EQ(QM_ETOOBIG, qm_cut(printer(), 0));
  EXPECT_TRUE(Says(Error(), "refused"));
  EXPECT_EQ(QM_ETOOBIG, qm_end(printer(), 0));
  EXPECT_TRUE(Says(Error(), "nothing sent"));
  EXPECT_EQ("", to_hex(Received(0, milliseconds(200)))) << "part of a refused job went out";
  // The next call starts from what the printer really got: the code table
  // was never selected.
  EXPECT_EQ(QM_OK, qm_text(printer(), "après"));
  EXPECT_EQ("1B 74 10 61 70 72 E8 73", to_hex(Received(8)));
}

// Any call that fails inside a job voids it, not only one that outgrows
// QM_JOB_MAX: text larger than a job, a bad style, a barcode its symbology
// refuses. qm_end then fails with that call's code and sends nothing.
struct FailingCall {
  const char* name;
  int code;
  int (*call)(qm_printer*);
};
const FailingCall kFailingCalls[] = {
    {"text_of_5_MiB", QM_ETOOBIG,
     [](qm_printer* p) { return qm_text(p, std::string(5u << 20, 'x').c_str()); }},
    {"bad_style", QM_EINVAL, [](qm_printer* p) { return qm_style(p, "bold=7"); }},
    {"bad_barcode", QM_EINVAL, [](qm_printer* p) { return qm_barcode(p, "ean8", "12", nullptr); }},
    {"null_text", QM_EINVAL, [](qm_printer* p) { return qm_text(p, nullptr); }},
};

void PrintTo(const FailingCall& c, std::ostream* os) { *os << c.name; }

class FailedCallInAJob : public PrinterTable<FailingCall> {};

TEST_P(FailedCallInAJob, VoidsTheJob) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_EQ(QM_OK, qm_begin(printer()));
  EXPECT_EQ(QM_OK, qm_text(printer(), "before\n"));
  EXPECT_EQ(Case().code, Case().call(printer()));
  EXPECT_TRUE(Says(Error(), "refused whole")) << "the failure does not say the job is void";
  EXPECT_EQ(Case().code, qm_cut(printer(), 0));
  EXPECT_EQ(Case().code, qm_end(printer(), 0));
  EXPECT_TRUE(Says(Error(), "nothing sent"));
  EXPECT_EQ("", to_hex(Received(0, milliseconds(200)))) << "part of a void job went out";
  // The next job is whole again.
  ASSERT_EQ(QM_OK, qm_begin(printer()));
  EXPECT_EQ(QM_OK, qm_feed(printer(), 1));
  EXPECT_EQ(QM_OK, qm_end(printer(), 0)) << Error();
  EXPECT_EQ("1B 64 01", to_hex(Received(3)));
}

INSTANTIATE_TEST_SUITE_P(All, FailedCallInAJob, OnEveryKind(kFailingCalls), KindCaseName);

// A job dropped with qm_abort sends nothing, and the modes set inside it
// were never set on the printer.
TEST_P(Jobs, AbortDropsTheJobAndItsModes) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_EQ(QM_OK, qm_style(printer(), "bold=0"));
  ASSERT_EQ(QM_OK, qm_begin(printer()));
  EXPECT_EQ(QM_OK, qm_style(printer(), "bold=1,width=2,align=right"));
  EXPECT_EQ(QM_OK, qm_text(printer(), "dropped"));
  EXPECT_EQ(QM_OK, qm_abort(printer()));
  EXPECT_EQ(QM_OK, qm_style(printer(), "bold=1,width=2,align=right"));
  EXPECT_EQ(QM_OK, qm_text(printer(), "kept"));
  EXPECT_EQ("1B 45 00 1B 45 01 1B 61 02 1D 21 10 6B 65 70 74", to_hex(Received(16)));
}

// qm_close drops a job still open: nothing of it goes out.
TEST_P(Jobs, CloseDropsAnOpenJob) {
  if (kind() == Kind::kMemory) GTEST_SKIP() << "memory: is gone with the printer";
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_EQ(QM_OK, qm_begin(printer()));
  Receipt(printer());
  Close();
  EXPECT_EQ("", to_hex(peer().received(nullptr, 0, milliseconds(200))));
}

TEST_P(Jobs, CallsThatDoNotFitTheState) {
  ASSERT_NO_FATAL_FAILURE(Open());
  EXPECT_EQ(QM_ESTATE, qm_end(printer(), 0));
  EXPECT_TRUE(Says(Error(), "qm_begin"));
  EXPECT_EQ(QM_ESTATE, qm_abort(printer()));
  ASSERT_EQ(QM_OK, qm_begin(printer()));
  EXPECT_EQ(QM_EBUSY, qm_begin(printer()));
  EXPECT_TRUE(Says(Error(), "open already"));
  EXPECT_EQ(QM_OK, qm_cut(printer(), 0));
  EXPECT_EQ(QM_OK, qm_end(printer(), 0));
  EXPECT_EQ(QM_ESTATE, qm_end(printer(), 0)) << "the job did not end";
  // An empty job sends nothing and succeeds.
  ASSERT_EQ(QM_OK, qm_begin(printer()));
  EXPECT_EQ(QM_OK, qm_end(printer(), 0));
  EXPECT_EQ("1D 56 41 00", to_hex(Received(4)));
}

// Outside a job, one call of more than QM_JOB_MAX bytes is refused.
TEST_P(Jobs, OneCallOverTheLimitIsRefused) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const std::string big(QM_JOB_MAX + 1, 'x');
  EXPECT_EQ(QM_ETOOBIG, qm_raw(printer(), big.data(), big.size()));
  EXPECT_TRUE(Says(Error(), std::to_string(QM_JOB_MAX)));
  EXPECT_EQ(QM_ETOOBIG, qm_text(printer(), big.c_str()));
  EXPECT_TRUE(Says(Error(), std::to_string(QM_JOB_MAX + 1) + " bytes"));
  EXPECT_EQ(QM_OK, qm_cut(printer(), 0));
  EXPECT_EQ("1D 56 41 00", to_hex(Received(4)));
}

// An unanswered confirm: the job went out, the printer said nothing. The
// memory printer is set to give no reply; a fake printer has no answer
// rule; a capture file has nothing to say.
TEST_P(Jobs, AnUnansweredConfirmFails) {
  std::string options = "timeout=500";
  if (kind() == Kind::kMemory) options += ",reply=none";
  ASSERT_NO_FATAL_FAILURE(Open(options));
  ASSERT_EQ(QM_OK, qm_begin(printer()));
  Receipt(printer());
  EXPECT_EQ(QM_ENOREPLY, qm_end(printer(), 1));
  EXPECT_TRUE(Says(Error(), "not confirmed"));
  EXPECT_TRUE(Says(Error(), "no reply"));
  const Bytes want = ReceiptBytes() + hex("10 04 01");
  EXPECT_EQ(to_hex(want), to_hex(Received(want.size())));
  EXPECT_EQ(QM_ESTATE, qm_abort(printer())) << "the job stayed open after a failed end";
}

INSTANTIATE_TEST_SUITE_P(All, Jobs, OnEveryKind(), KindCaseName);

// An answered confirm: the status query follows the job in the same stream.
class ConfirmedJobs : public OnPrinter {};

TEST_P(ConfirmedJobs, SucceedOnlyWhenThePrinterAnswered) {
  const Replies replies;
  ASSERT_NO_FATAL_FAILURE(Open("", &replies));
  ASSERT_EQ(QM_OK, qm_begin(printer()));
  Receipt(printer());
  ASSERT_EQ(QM_OK, qm_end(printer(), 1)) << Error();
  EXPECT_EQ("", Error());
  const Bytes want = ReceiptBytes() + hex("10 04 01");
  EXPECT_EQ(to_hex(want), to_hex(Received(want.size())));
}

// A job the system took at once may still be on its way: a printer that
// reads it only after the reply timeout (busy printing) still confirms it,
// since the query waits behind the job.
TEST_P(ConfirmedJobs, ALateReaderStillConfirms) {
  if (kind() == Kind::kMemory) GTEST_SKIP() << "memory: takes every byte at once";
  const Replies replies;
  ASSERT_NO_FATAL_FAILURE(Open("", &replies));
  const std::string job(20000, 'J');
  peer().fake()->set_reading(false);
  std::thread resume([&] {
    std::this_thread::sleep_for(milliseconds(2500));  // past the 2000 ms reply timeout
    peer().fake()->set_reading(true);
  });
  ASSERT_EQ(QM_OK, qm_begin(printer()));
  EXPECT_EQ(QM_OK, qm_raw(printer(), job.data(), job.size()));
  EXPECT_EQ(QM_OK, qm_end(printer(), 1)) << Error();
  resume.join();
  EXPECT_EQ(job.size() + 3, Received(job.size() + 3).size());
}

// Profile 2 confirms with its own request, ESC v.
TEST_P(ConfirmedJobs, WithTheProfilesRequest) {
  const Replies replies;
  ASSERT_NO_FATAL_FAILURE(Open("profile=2", &replies));
  ASSERT_EQ(QM_OK, qm_begin(printer()));
  EXPECT_EQ(QM_OK, qm_cut(printer(), 0));
  ASSERT_EQ(QM_OK, qm_end(printer(), 1)) << Error();
  EXPECT_EQ("1D 56 41 00 1B 76 01", to_hex(Received(7)));
}

INSTANTIATE_TEST_SUITE_P(All, ConfirmedJobs, OnAnsweringKinds(), KindCaseName);

// A confirmation that finds the printer unable to print: the job reached it,
// but it will not print, so qm_end fails with QM_ENOTREADY and the state in
// words. An offline printer is asked DLE EOT 2 and 4 for the cause; what
// keeps nothing from printing (paper near its end, the drawer open) confirms.
struct PrinterState {
  const char* name;
  const char* options;
  Replies replies;
  int result;
  const char* words;  // in the reason; "" for none
  const char* asked;  // the requests after the job
};
const PrinterState kPrinterStates[] = {
    {"offline",
     "",
     {0x1E, 0x12, 0x12, 0x00},
     QM_ENOTREADY,
     "offline",
     "10 04 01 10 04 02 10 04 04"},
    {"cover_open",
     "",
     {0x1E, 0x16, 0x12, 0x00},
     QM_ENOTREADY,
     "offline: cover open",
     "10 04 01 10 04 02 10 04 04"},
    {"paper_out",
     "",
     {0x1E, 0x32, 0x72, 0x0C},
     QM_ENOTREADY,
     "offline: paper out",
     "10 04 01 10 04 02 10 04 04"},
    {"paper_near_end", "", {0x16, 0x12, 0x1E, 0x00}, QM_OK, "", "10 04 01"},
    {"drawer_open", "", {0x12, 0x12, 0x12, 0x00}, QM_OK, "", "10 04 01"},
    {"escv_paper_out",
     "profile=2",
     {0x16, 0x12, 0x72, 0x0C},
     QM_ENOTREADY,
     "paper out",
     "1B 76 01"},
    {"escv_ready", "profile=2", {0x16, 0x12, 0x12, 0x00}, QM_OK, "", "1B 76 01"},
};

void PrintTo(const PrinterState& c, std::ostream* os) { *os << c.name; }

class ConfirmedState : public PrinterTable<PrinterState> {};

TEST_P(ConfirmedState, APrinterThatCannotPrintFailsTheConfirmation) {
  ASSERT_NO_FATAL_FAILURE(Open(Case().options, &Case().replies));
  ASSERT_EQ(QM_OK, qm_begin(printer()));
  EXPECT_EQ(QM_OK, qm_cut(printer(), 0));
  EXPECT_EQ(Case().result, qm_end(printer(), 1)) << Error();
  if (*Case().words != '\0') {
    EXPECT_TRUE(Says(Error(), std::string("cannot print it: ") + Case().words));
    EXPECT_TRUE(Says(Error(), "job of 4 bytes sent"));
  } else {
    EXPECT_EQ("", Error());
  }
  const std::string want = std::string("1D 56 41 00 ") + Case().asked;
  EXPECT_EQ(want, to_hex(Received(qtest::hex(want).size())));
  EXPECT_EQ(QM_ESTATE, qm_abort(printer())) << "the job stayed open";
}

INSTANTIATE_TEST_SUITE_P(All, ConfirmedState, OnAnsweringKinds(kPrinterStates), KindCaseName);

// A job of exactly QM_JOB_MAX bytes fits, and goes out whole.
TEST(MemoryJobs, ExactlyTheLimitFits) {
  qm_printer* p = nullptr;
  ASSERT_EQ(QM_OK, qm_open(&p, "memory:", nullptr));
  const std::string big(QM_JOB_MAX - 4, 'x');
  ASSERT_EQ(QM_OK, qm_begin(p));
  EXPECT_EQ(QM_OK, qm_raw(p, big.data(), big.size()));
  EXPECT_EQ(QM_OK, qm_cut(p, 0));
  EXPECT_EQ(QM_ETOOBIG, qm_feed(p, 1));
  qm_close(p);
  ASSERT_EQ(QM_OK, qm_open(&p, "memory:", nullptr));
  ASSERT_EQ(QM_OK, qm_begin(p));
  EXPECT_EQ(QM_OK, qm_raw(p, big.data(), big.size()));
  EXPECT_EQ(QM_OK, qm_cut(p, 0));
  EXPECT_EQ(QM_OK, qm_end(p, 1)) << qm_error(p);
  size_t n = 0;
  const unsigned char* bytes = qm_memory(p, &n);
  ASSERT_EQ(QM_JOB_MAX + 3u, n);
  EXPECT_EQ("1D 56 41 00 10 04 01", to_hex(Bytes(bytes + n - 7, bytes + n)));
  qm_close(p);
}

}  // namespace
}  // namespace qmtest
