// Status queries: the request of each profile, the code of each reply, and
// what happens when no good reply comes.
#include <chrono>

#include "fixtures.h"

namespace qtest {
namespace {

using std::chrono::steady_clock;

constexpr int kNoReply = 1;        // Le_Status
constexpr int kDrawerNoReply = 0;  // Le_Status_Gaveta

struct StatusCase {
  int profile;
  const char* request;  // hex; "" when nothing may be sent
  uint8_t reply;
  int code;
};
void PrintTo(const StatusCase& c, std::ostream* os) {
  *os << "profile " << c.profile << " reply " << to_hex({c.reply});
}

// The later build: DLE EOT 1 for profiles 0, 1, 3; ESC v 1 for profile 2.
// Profile 0 takes every byte outside the table for "online".
const StatusCase kLaterCases[] = {
    {0, "10 04 01", 0x12, 32}, {0, "10 04 01", 0x16, 24},       {0, "10 04 01", 0x1A, 5},
    {0, "10 04 01", 0x1E, 9},  {0, "10 04 01", 0x00, 24},       {0, "10 04 01", 0xFF, 24},
    {1, "10 04 01", 0x12, 32}, {1, "10 04 01", 0x16, 24},       {1, "10 04 01", 0x1A, 5},
    {1, "10 04 01", 0x1E, 9},  {1, "10 04 01", 0x00, kNoReply}, {1, "10 04 01", 0xFF, kNoReply},
    {3, "10 04 01", 0x12, 32}, {3, "10 04 01", 0x16, 24},       {3, "10 04 01", 0x1A, 5},
    {3, "10 04 01", 0x1E, 9},  {3, "10 04 01", 0x14, kNoReply}, {2, "1B 76 01", 0x00, 24},
    {2, "1B 76 01", 0x04, 9},  {2, "1B 76 01", 0x16, kNoReply}, {4, "", 0x16, kNoReply},
    {-1, "", 0x16, kNoReply},
};

// The earlier build: DLE EOT 1 for profiles 0 to 9.
const StatusCase kEarlierCases[] = {
    {0, "10 04 01", 0x12, 32}, {0, "10 04 01", 0x1E, 9},        {0, "10 04 01", 0x00, 24},
    {2, "10 04 01", 0x16, 24}, {2, "10 04 01", 0x04, kNoReply}, {3, "10 04 01", 0x1A, 5},
    {9, "10 04 01", 0x12, 32}, {10, "", 0x16, kNoReply},        {-1, "", 0x16, kNoReply},
};

std::vector<StatusCase> StatusCases() {
  if (kEarlierBuild) return {std::begin(kEarlierCases), std::end(kEarlierCases)};
  return {std::begin(kLaterCases), std::end(kLaterCases)};
}

void ExpectStatus(FakePrinter& printer, const StatusCase& c) {
  const Bytes request = hex(c.request);
  if (!request.empty()) printer.answer(request, {c.reply});
  EXPECT_EQ(c.code, Le_Status());
  EXPECT_EQ(to_hex(request), to_hex(printer.take(request.size())));
}

// Each case opens with its own profile. Over TCP the earlier build only asks
// on profiles 3 and 5: the others use the serial port even then.
class StatusTable : public TransportTableTest<StatusCase> {
 protected:
  void SetUp() override {
    const int profile = Case().profile;
    if (kEarlierBuild && transport() == Transport::kTcp && profile != 3 && profile != 5) {
      GTEST_SKIP() << "asks on the serial port";
    }
    Connect(profile);
  }
};

TEST_P(StatusTable, ClassifiesTheReply) { ExpectStatus(printer(), Case()); }

INSTANTIATE_TEST_SUITE_P(Table, StatusTable, OnBothTransports(StatusCases()), CaseName);

// Only the first byte of a longer reply counts.
TEST(StatusTcpReply, FirstByteOfSeveralDecides) {
  TcpPrinter printer;
  ASSERT_EQ(kSocketOpened, AbreSocket(printer.address().c_str(), 3));
  printer.answer(hex("10 04 01"), hex("1E 12 12"));
  EXPECT_EQ(9, Le_Status());
}

// --- Drawer ------------------------------------------------------------------

struct DrawerCase {
  uint8_t reply;
  int code;
};
void PrintTo(const DrawerCase& c, std::ostream* os) { *os << "reply " << to_hex({c.reply}); }
const DrawerCase kDrawerCases[] = {{0x00, 1}, {0x01, 2}, {0x20, 2}, {0xFF, 2}};

// Skips where the earlier build asks on the serial port whatever is open.
void SkipEarlierOverTcp(Transport t, const char* why) {
  if (kEarlierBuild && t == Transport::kTcp) GTEST_SKIP() << why;
}

class DrawerTable : public TransportTableTest<DrawerCase> {
 protected:
  void SetUp() override {
    SkipEarlierOverTcp(transport(), "the earlier build asks the drawer on the serial port only");
    if (!IsSkipped()) Connect(0);
  }
};
TEST_P(DrawerTable, ClassifiesTheReply) {
  printer().answer(hex("1D 72 02"), {Case().reply});
  EXPECT_EQ(Case().code, Le_Status_Gaveta());
  EXPECT_EQ("1D 72 02", to_hex(printer().take(3)));
}
INSTANTIATE_TEST_SUITE_P(Table, DrawerTable, OnBothTransports(kDrawerCases), CaseName);

TEST(DrawerEveryProfile, SameRequest) {
  for (int profile : {0, 1, 2, 3}) {
    PtyPrinter printer;
    ASSERT_EQ(1, AbrePortaSerial(printer.path().c_str(), profile));
    printer.answer(hex("1D 72 02"), hex("00"));
    EXPECT_EQ(1, Le_Status_Gaveta()) << "profile " << profile;
    EXPECT_EQ("1D 72 02", to_hex(printer.take(3))) << "profile " << profile;
  }
}

// --- No good reply -------------------------------------------------------------

template <typename F>
long long elapsed_ms(F&& f) {
  const auto t0 = steady_clock::now();
  f();
  return std::chrono::duration_cast<std::chrono::milliseconds>(steady_clock::now() - t0).count();
}

TEST(NoReply, NothingOpen) {
  EXPECT_EQ(kNoReply, Le_Status());
  EXPECT_EQ(kDrawerNoReply, Le_Status_Gaveta());
}

// A printer that never answers: each query gives up after its 2 s.
void ExpectBothQueriesGiveUp() {
  long long ms = elapsed_ms([] { EXPECT_EQ(kNoReply, Le_Status()); });
  EXPECT_GE(ms, 1900);
  EXPECT_LE(ms, 3000);
  ms = elapsed_ms([] { EXPECT_EQ(kDrawerNoReply, Le_Status_Gaveta()); });
  EXPECT_GE(ms, 1900);
  EXPECT_LE(ms, 3000);
}

class SilentPrinter : public TransportTest {
 protected:
  void SetUp() override {
    SkipEarlierOverTcp(transport(), "profile 0 asks on the serial port");
    if (!IsSkipped()) Connect(0);
  }
};
TEST_P(SilentPrinter, GivesNoReplyWithinTheTimeout) { ExpectBothQueriesGiveUp(); }
INSTANTIATE_TEST_SUITE_P(Both, SilentPrinter, OnBothTransports(), CaseName);

// A byte that was waiting before the request is not the answer to it.
TEST_F(SerialTest, StaleByteIsNotTakenForTheReply) {
  printer().send(hex("1E"));
  printer().answer(hex("10 04 01"), hex("12"));
  EXPECT_EQ(32, Le_Status());
}

TEST(StaleTcp, StaleByteIsNotTakenForTheReply) {
  TcpPrinter printer;
  ASSERT_EQ(kSocketOpened, AbreSocket(printer.address().c_str(), 3));
  printer.sync();
  printer.send(hex("1E"));
  printer.answer(hex("10 04 01"), hex("12"));
  EXPECT_EQ(32, Le_Status());
}

// An answer that comes after the timeout does not answer the next query.
TEST_F(SerialTest, LateReplyDoesNotAnswerTheNextQuery) {
  printer().answer(hex("1D 72 02"), hex("00"), std::chrono::milliseconds(2300));
  EXPECT_EQ(kDrawerNoReply, Le_Status_Gaveta());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the late byte arrives now
  printer().clear_answers();
  printer().answer(hex("1D 72 02"), hex("01"));
  EXPECT_EQ(2, Le_Status_Gaveta());
}

// The printer closes instead of answering.
TEST(ClosedTcp, ConnectionClosedGivesNoReply) {
  if (kEarlierBuild) GTEST_SKIP() << "the drawer is asked on the serial port";
  TcpPrinter::Options opts;
  opts.reset_after = 3;  // reads the request, then resets
  TcpPrinter printer(opts);
  ASSERT_EQ(1, AbreSocket(printer.address().c_str(), 0));
  long long ms = elapsed_ms([] { EXPECT_EQ(kDrawerNoReply, Le_Status_Gaveta()); });
  EXPECT_LT(ms, 1500);
  EXPECT_EQ(kNoReply, Le_Status());  // the connection is gone: fails at once
}

}  // namespace
}  // namespace qtest
