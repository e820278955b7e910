// Status: for each simulated state and drawer position the library's status
// queries return the codes of its tables, in every model profile.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "harness.h"
#include "quillmar.h"

namespace {

// Two columns for Le_Status, because the profiles ask with different commands. With the printer
// online, opening the drawer turns 24 into 32 under DLE EOT, while ESC v stays at 24 and changes
// only for paper-out.
struct StatusCase {
  const char* state;
  const char* drawer;
  int dle_eot;  // Le_Status, profiles 0, 1, 3 (DLE EOT 1)
  int esc_v;    // Le_Status, profile 2 (ESC v)
  int gaveta;   // Le_Status_Gaveta
};

// Carries the parameter only. The instantiated tests register as StatesAndDrawer/Status, apart
// from the plain TEST(Status, ...) cases below, which do not derive from this class.
class Status : public ::testing::TestWithParam<StatusCase> {};

TEST_P(Status, EveryProfileReadsTheSimulatedState) {
  const StatusCase c = GetParam();
  std::string address;
  auto printer = vptest::start_tcp({"--state", c.state, "--drawer", c.drawer}, &address);
  ASSERT_TRUE(printer);
  // One printer process serves four connections in turn, each closed before the next profile opens
  // its own.
  for (int profile : {0, 1, 2, 3}) {
    ASSERT_EQ(1, AbreSocket(address.c_str(), profile)) << profile;
    EXPECT_EQ(profile == 2 ? c.esc_v : c.dle_eot, Le_Status()) << "profile " << profile;
    EXPECT_EQ(c.gaveta, Le_Status_Gaveta()) << "profile " << profile;
    FechaSocket();
  }
}

INSTANTIATE_TEST_SUITE_P(StatesAndDrawer, Status,
                         ::testing::Values(StatusCase{"online", "closed", 24, 24, 2},
                                           StatusCase{"online", "open", 32, 24, 1},
                                           StatusCase{"offline", "closed", 9, 24, 2},
                                           StatusCase{"offline", "open", 5, 24, 1},
                                           StatusCase{"cover-open", "closed", 9, 24, 2},
                                           StatusCase{"cover-open", "open", 5, 24, 1},
                                           StatusCase{"paper-out", "closed", 9, 9, 2},
                                           StatusCase{"paper-out", "open", 5, 9, 1}),
                         [](const auto& p) {
                           // Test names may not contain a hyphen, so cover-open with an open
                           // drawer becomes cover_open_drawer_open.
                           std::string n = std::string(p.param.state) + "_drawer_" + p.param.drawer;
                           for (auto& ch : n) ch = ch == '-' ? '_' : ch;
                           return n;
                         });

TEST(Status, ADrawerPulseOpensTheDrawerForAWhile) {
  std::string address;
  auto printer = vptest::start_tcp({"--drawer-close-after", "0.4"}, &address);
  ASSERT_TRUE(printer);
  ASSERT_EQ(1, AbreSocket(address.c_str(), 0));
  EXPECT_EQ(2, Le_Status_Gaveta());
  Abre_Gaveta();
  // This query and the next must both finish within the 0.4 s that the drawer stays open.
  EXPECT_EQ(1, Le_Status_Gaveta());
  EXPECT_EQ(32, Le_Status());
  // More than twice the closing time, which leaves slack for a slow machine.
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  EXPECT_EQ(2, Le_Status_Gaveta());
  EXPECT_EQ(24, Le_Status());
  FechaSocket();
}

TEST(Status, OverThePseudoTerminal) {
  const std::string path = vptest::temp_dir() + "/printer";
  vptest::PrinterProcess printer({"--pty", path, "--state", "paper-out"});
  ASSERT_TRUE(printer.ready());
  ASSERT_EQ(1, AbrePortaSerial(path.c_str(), 0));
  EXPECT_EQ(9, Le_Status());
  EXPECT_EQ(2, Le_Status_Gaveta());
  Abre_Gaveta();
  EXPECT_EQ(1, Le_Status_Gaveta());
  FechaPortaSerial();
  ASSERT_EQ(1, AbrePortaSerial(path.c_str(), 2));
  // Profile 2 reports 9 for paper-out whether the drawer is open or closed, so the pulse above
  // does not matter here. Profile 0 would give 5 while it is open.
  EXPECT_EQ(9, Le_Status());
  FechaPortaSerial();
}

}  // namespace
