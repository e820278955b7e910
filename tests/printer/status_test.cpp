// qm_status over every kind of target that answers: each flag from the DLE
// EOT 1, 2 and 4 replies, profile 2's ESC v, a reply that is no status byte,
// stale input thrown away first, and a printer that does not answer: a
// failure with the reason, never a made-up state.
#include <string>
#include <thread>

#include "printer_fixture.h"

namespace qmtest {
namespace {

constexpr int kNo = 0, kYes = 1, kUnknown = -1;

struct Flags {
  int online, cover_open, paper_out, paper_near_end, drawer_open, error;
};

// Profile 2's ESC v reply says only whether paper is out or near its end.
constexpr Flags PaperOnly(int paper_out, int near_end) {
  return {kUnknown, kUnknown, paper_out, near_end, kUnknown, kUnknown};
}

constexpr const char* kEot124 = "10 04 01 10 04 02 10 04 04";
constexpr const char* kEscV = "1B 76 01";

struct StatusCase {
  const char* name;
  const char* options;
  Replies replies;
  Flags want;
  const char* requests = kEot124;  // what qm_status asks, in hex: three replies, or one to ESC v
  bool memory_can = true;          // false: the memory printer cannot give this ESC v reply
};
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

// The flags qm_status read, against those the case wants.
void ExpectFlags(const Flags& want, const qm_state& s) {
  EXPECT_EQ(want.online, s.online);
  EXPECT_EQ(want.cover_open, s.cover_open);
  EXPECT_EQ(want.paper_out, s.paper_out);
  EXPECT_EQ(want.paper_near_end, s.paper_near_end);
  EXPECT_EQ(want.drawer_open, s.drawer_open);
  EXPECT_EQ(want.error, s.error);
}

// The raw bytes qm_status keeps: the three replies, or the one to ESC v.
Bytes RawReplies(const StatusCase& c) {
  if (std::string(c.requests) == kEscV) return {c.replies.paper};
  return {c.replies.eot1, c.replies.eot2, c.replies.eot4};
}

const StatusCase kStatusCases[] = {
    {"all_clear", "", {0x16, 0x12, 0x12}, {kYes, kNo, kNo, kNo, kNo, kNo}},
    {"offline", "", {0x1E, 0x12, 0x12}, {kNo, kNo, kNo, kNo, kNo, kNo}},
    {"drawer_open", "", {0x12, 0x12, 0x12}, {kYes, kNo, kNo, kNo, kYes, kNo}},
    {"cover_open", "", {0x16, 0x16, 0x12}, {kYes, kYes, kNo, kNo, kNo, kNo}},
    {"paper_out_by_dle_eot_2", "", {0x16, 0x32, 0x12}, {kYes, kNo, kYes, kNo, kNo, kNo}},
    {"error_state", "", {0x16, 0x52, 0x12}, {kYes, kNo, kNo, kNo, kNo, kYes}},
    {"paper_near_end", "", {0x16, 0x12, 0x1E}, {kYes, kNo, kNo, kYes, kNo, kNo}},
    {"paper_out_by_dle_eot_4", "", {0x16, 0x12, 0x72}, {kYes, kNo, kYes, kNo, kNo, kNo}},
    {"everything_at_once", "profile=1", {0x1A, 0x76, 0x7E}, {kNo, kYes, kYes, kYes, kYes, kYes}},
    // Profile 2 asks ESC v 1: the paper sensor only.
    {"esc_v_paper_present", "profile=2", {0x16, 0x12, 0x12, 0x00}, PaperOnly(kNo, kNo), kEscV},
    {"esc_v_paper_out", "profile=2", {0x16, 0x12, 0x72, 0x0C}, PaperOnly(kYes, kNo), kEscV},
    {"esc_v_paper_near_end",
     "profile=2",
     {0x16, 0x12, 0x12, 0x03},
     PaperOnly(kNo, kYes),
     kEscV,
     false},
    {"model_rq41_h_asks_esc_v",
     "model=RQ41-H",
     {0x16, 0x12, 0x72, 0x0C},
     PaperOnly(kYes, kNo),
     kEscV},
    // Printers of profile 0 answer DLE EOT 1 with other bytes while online.
    {"profile_0_odd_reply_is_online",
     "",
     {0x00, 0x12, 0x12},
     {kYes, kUnknown, kUnknown, kUnknown, kUnknown, kUnknown}},
};

class Status : public PrinterTable<StatusCase> {};

TEST_P(Status, ReadsEveryFlag) {
  const StatusCase& c = Case();
  if (kind() == Kind::kMemory && !c.memory_can) GTEST_SKIP() << "no such ESC v reply from memory:";
  ASSERT_NO_FATAL_FAILURE(Open(c.options, &c.replies));
  qm_state s{};
  ASSERT_EQ(QM_OK, qm_status(printer(), &s)) << Error();
  EXPECT_EQ("", Error());
  ExpectFlags(c.want, s);
  EXPECT_EQ(to_hex(RawReplies(c)), to_hex(Bytes(s.raw, s.raw + s.raw_count)));
  const Bytes asked = hex(c.requests);
  EXPECT_EQ(to_hex(asked), to_hex(Received(asked.size())));
}

INSTANTIATE_TEST_SUITE_P(All, Status, OnAnsweringKinds(kStatusCases), KindCaseName);

// qm_status_ask's ask=real-time: DLE EOT 1, 2 and 4 whatever the profile,
// so that a profile 2 printer (ESC v, paper only) is told offline, cover
// open and paper near its end too; ask=profile is qm_status.
const StatusCase kAskCases[] = {
    {"profile_2_offline", "profile=2", {0x1E, 0x12, 0x12, 0x00}, {kNo, kNo, kNo, kNo, kNo, kNo}},
    {"profile_2_cover_open",
     "profile=2",
     {0x16, 0x16, 0x12, 0x00},
     {kYes, kYes, kNo, kNo, kNo, kNo}},
    {"profile_2_paper_near_end",
     "profile=2",
     {0x16, 0x12, 0x1E, 0x00},
     {kYes, kNo, kNo, kYes, kNo, kNo}},
    {"profile_3_paper_out", "profile=3", {0x16, 0x32, 0x72}, {kYes, kNo, kYes, kNo, kNo, kNo}},
};

class StatusAsk : public PrinterTable<StatusCase> {};

TEST_P(StatusAsk, RealTimeTellsTheStatesApartWhateverTheProfile) {
  const StatusCase& c = Case();
  ASSERT_NO_FATAL_FAILURE(Open(c.options, &c.replies));
  qm_state s{};
  ASSERT_EQ(QM_OK, qm_status_ask(printer(), &s, "ask=real-time")) << Error();
  ExpectFlags(c.want, s);
  EXPECT_EQ(to_hex(RawReplies(c)), to_hex(Bytes(s.raw, s.raw + s.raw_count)));
  EXPECT_EQ(to_hex(hex(c.requests)), to_hex(Received(hex(c.requests).size())));
  // The profile's own request is back for the next query.
  if (std::string(c.options) == "profile=2") {
    ASSERT_EQ(QM_OK, qm_status_ask(printer(), &s, "ask=profile")) << Error();
    EXPECT_EQ(kUnknown, s.online);
    EXPECT_EQ(kEscV, to_hex(Received(3)));
  }
}

INSTANTIATE_TEST_SUITE_P(All, StatusAsk, OnAnsweringKinds(kAskCases), KindCaseName);

class StatusFailures : public OnPrinter {};

// A reply that is no status byte (bits 1 and 4 set, 0 and 7 clear) is no
// answer from a printer of profile 1.
TEST_P(StatusFailures, AReplyThatIsNoStatusByteIsNoReply) {
  if (kind() == Kind::kFile) GTEST_SKIP() << "a capture file answers nothing";
  const Replies odd{0x00, 0x12, 0x12};
  ASSERT_NO_FATAL_FAILURE(Open("profile=1", &odd));
  qm_state s{};
  EXPECT_EQ(QM_ENOREPLY, qm_status(printer(), &s));
  EXPECT_TRUE(Says(Error(), "00 is no status byte"));
  EXPECT_EQ(kUnknown, s.online) << "a made-up state";
}

// Silence: the memory printer set to give no reply, a fake printer without
// answers (within a short timeout), a capture file (its end).
TEST_P(StatusFailures, ASilentPrinterIsNoReplyWithTheReason) {
  std::string options = "timeout=300";
  if (kind() == Kind::kMemory) options += ",reply=none";
  ASSERT_NO_FATAL_FAILURE(Open(options));
  qm_state s{};
  s.online = 7;
  EXPECT_EQ(QM_ENOREPLY, qm_status(printer(), &s));
  EXPECT_TRUE(Says(Error(), "no reply to the status request"));
  EXPECT_TRUE(Says(Error(), peer().target()));
  EXPECT_EQ(kUnknown, s.online);
  EXPECT_EQ(kUnknown, s.paper_out);
  EXPECT_EQ(0, s.raw_count);
  // The printer object stays usable.
  EXPECT_EQ(QM_OK, qm_text(printer(), "x"));
}

TEST_P(StatusFailures, RefusedWithoutAPlaceAndInsideAJob) {
  ASSERT_NO_FATAL_FAILURE(Open());
  EXPECT_EQ(QM_EINVAL, qm_status(printer(), nullptr));
  EXPECT_TRUE(Says(Error(), "NULL"));
  qm_state s{};
  ASSERT_EQ(QM_OK, qm_begin(printer()));
  EXPECT_EQ(QM_ESTATE, qm_status(printer(), &s));
  EXPECT_TRUE(Says(Error(), "job"));
  EXPECT_EQ(QM_OK, qm_abort(printer()));
  EXPECT_EQ("", to_hex(Received(0, milliseconds(200))));
}

INSTANTIATE_TEST_SUITE_P(All, StatusFailures, OnEveryKind(), KindCaseName);

// qm_state_from_replies reads the replies of every case above as qm_status
// and qm_status_ask read them from a printer (profile 0's odd reply aside: a
// rule of that profile, not of the reply).
TEST(StateFromReplies, ReadsEachCaseAsQmStatus) {
  auto check = [](const StatusCase& c, bool real_time) {
    SCOPED_TRACE(c.name);
    const bool esc_v = !real_time && std::string(c.requests) == kEscV;
    const Bytes replies = RawReplies(c);
    qm_state s{};
    ASSERT_EQ(QM_OK, qm_state_from_replies(replies.data(), replies.size(),
                                           esc_v ? "paper-sensor" : "real-time", &s));
    ExpectFlags(c.want, s);
    EXPECT_EQ(to_hex(replies), to_hex(Bytes(s.raw, s.raw + s.raw_count)));
  };
  for (const StatusCase& c : kStatusCases) {
    if (std::string(c.name) != "profile_0_odd_reply_is_online") check(c, false);
  }
  for (const StatusCase& c : kAskCases) check(c, true);
}

// Fewer replies tell fewer flags; a reply that is no status byte, or none,
// is no state; a request kind it does not know, or more replies than the
// kind has, is refused.
TEST(StateFromReplies, PartialOddAndRefusedReplies) {
  struct Case {
    const char* name;
    Bytes replies;
    const char* kind;
    int result;
    Flags want;
  };
  const Case cases[] = {
      {"dle_eot_1_only",
       {0x1E},
       nullptr,
       QM_OK,
       {kNo, kUnknown, kUnknown, kUnknown, kNo, kUnknown}},
      {"dle_eot_1_and_2", {0x16, 0x36}, "real-time", QM_OK, {kYes, kYes, kYes, kUnknown, kNo, kNo}},
      {"dle_eot_2_no_status_byte",
       {0x16, 0xFF, 0x72},
       "real-time",
       QM_OK,
       {kYes, kUnknown, kYes, kNo, kNo, kUnknown}},
      {"dle_eot_1_no_status_byte",
       {0x00, 0x12, 0x12},
       "real-time",
       QM_ENOREPLY,
       {kUnknown, kUnknown, kUnknown, kUnknown, kUnknown, kUnknown}},
      {"no_reply",
       {},
       "real-time",
       QM_ENOREPLY,
       {kUnknown, kUnknown, kUnknown, kUnknown, kUnknown, kUnknown}},
      {"four_dle_eot_replies",
       {0x16, 0x12, 0x12, 0x12},
       "real-time",
       QM_EINVAL,
       {kUnknown, kUnknown, kUnknown, kUnknown, kUnknown, kUnknown}},
      {"two_esc_v_replies",
       {0x00, 0x00},
       "paper-sensor",
       QM_EINVAL,
       {kUnknown, kUnknown, kUnknown, kUnknown, kUnknown, kUnknown}},
      {"unknown_kind",
       {0x16},
       "ask=real-time",
       QM_EINVAL,
       {kUnknown, kUnknown, kUnknown, kUnknown, kUnknown, kUnknown}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qm_state s{};
    s.online = 7;
    ASSERT_EQ(c.result, qm_state_from_replies(c.replies.data(), c.replies.size(), c.kind, &s));
    ExpectFlags(c.want, s);
  }
  const unsigned char one = 0x16;
  EXPECT_EQ(QM_EINVAL, qm_state_from_replies(&one, 1, "real-time", nullptr));
  qm_state s{};
  EXPECT_EQ(QM_EINVAL, qm_state_from_replies(nullptr, 1, "real-time", &s));
}

TEST_P(StatusFailures, AnUnknownAskIsRefusedAndSendsNothing) {
  ASSERT_NO_FATAL_FAILURE(Open(""));
  qm_state s{};
  EXPECT_EQ(QM_EINVAL, qm_status_ask(printer(), &s, "ask=everything"));
  EXPECT_TRUE(Says(Error(), "ask=everything"));
  EXPECT_EQ("", to_hex(Received(0, milliseconds(200))));
  EXPECT_EQ(QM_ENOTOPEN, qm_status_ask(nullptr, &s, "ask=real-time"));
}

// Input that arrived unasked is thrown away: the reply read is the one to
// this request.
class StaleInput : public OnPrinter {};

TEST_P(StaleInput, IsDiscardedBeforeTheRequest) {
  const Replies replies{0x1E, 0x12, 0x12};  // offline
  ASSERT_NO_FATAL_FAILURE(Open("", &replies));
  peer().fake()->send(hex("16 16 16 12"));
  qm_state s{};
  ASSERT_EQ(QM_OK, qm_status(printer(), &s)) << Error();
  EXPECT_EQ(kNo, s.online) << "a stale byte read as the reply";
  EXPECT_EQ("1E 12 12", to_hex(Bytes(s.raw, s.raw + s.raw_count)));
}

INSTANTIATE_TEST_SUITE_P(All, StaleInput,
                         ::testing::Values(Kind::kTcp, Kind::kTcpName, Kind::kSerial),
                         KindCaseName);

}  // namespace
}  // namespace qmtest
