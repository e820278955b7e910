// Stale input before and during a status query: whatever a printer sent
// before the request is thrown away until the line is quiet, and input that
// keeps coming gives the no-reply code, never one of its own bytes as the
// answer.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

#include "fixtures.h"
#include "flood_peer.h"

namespace qtest {
namespace {

constexpr uint8_t kStale = 0x12;   // drawer open: 32
constexpr uint8_t kAnswer = 0x1E;  // offline: 9

struct Transport {
  const char* name;
  FloodPeer::Over over;
};
void PrintTo(const Transport& t, std::ostream* os) { *os << t.name; }

class StaleInput : public ::testing::TestWithParam<Transport> {
 protected:
  void SetUp() override {
    peer_ = std::make_unique<FloodPeer>(GetParam().over, kAnswer);
    if (GetParam().over == FloodPeer::Over::kTcp) {
      // Profile 3 asks over TCP in both builds.
      ASSERT_EQ(kEarlierBuild ? 7 : 1, AbreSocket(peer_->where().c_str(), 3));
    } else {
      ASSERT_EQ(1, AbrePortaSerial(peer_->where().c_str(), 0));
    }
  }
  void TearDown() override {
    FechaSocket();
    FechaPortaSerial();
  }
  bool tcp() const { return GetParam().over == FloodPeer::Over::kTcp; }
  FloodPeer& peer() { return *peer_; }

 private:
  std::unique_ptr<FloodPeer> peer_;
};

// More than the old 64 KiB discard over TCP (the socket holds it all); less
// than a pseudo-terminal holds over the serial line.
TEST_P(StaleInput, BurstBeforeTheQueryIsNeverTakenForTheReply) {
  peer().burst(tcp() ? 200 * 1024 : 2048, kStale);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(9, Le_Status()) << "query " << i;
}

TEST_P(StaleInput, FloodDuringTheQueryGivesNoReplyThenTheRealOneOnceQuiet) {
  peer().flood(kStale);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(1, Le_Status()) << "query " << i << " during the flood";
  // A flood that paused for the library's quiet time (20 ms) was a quiet
  // line by its rule, and a request may then go out; the answers above are
  // checked either way. Over TCP the peer's pauses are the only gaps; a
  // pseudo-terminal also hands its bytes to the device side from a kernel
  // worker, which a loaded machine may hold back for longer than that, so
  // there the answers are the check.
  const auto pause = peer().longest_pause();
  if (tcp() && pause < std::chrono::milliseconds(20)) {
    EXPECT_EQ(0u, peer().requests()) << "a request went out into the flood";
  } else if (peer().requests() > 0) {
    std::cout << peer().requests() << " request(s) went out in a pause of the flood (longest "
              << pause.count() << " ms on the peer's side)\n";
  }
  peer().stop_flood();
  // What the flood left on the line (a TCP socket holds megabytes) goes a
  // bounded piece per query; no query meanwhile takes one of its bytes.
  int status = 1;
  for (int i = 0; i < 10 && status == 1; ++i) status = Le_Status();
  EXPECT_EQ(9, status);
}

INSTANTIATE_TEST_SUITE_P(Both, StaleInput,
                         ::testing::Values(Transport{"serial", FloodPeer::Over::kPty},
                                           Transport{"tcp", FloodPeer::Over::kTcp}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace qtest
