// Device control frames, over both transports.
#include "fixtures.h"

namespace qtest {
namespace {

struct DeviceCase {
  const char* name;
  int (*call)();
  const char* later;    // frame of the current build
  const char* earlier;  // frame of the earlier build
};

int Logo1() { return ImprimeLogoNV(1, 0, 0); }
int Logo2() { return ImprimeLogoNV(2, 1, 3); }
int LogoWraps() { return ImprimeLogoNV(257, -1, 0x103); }

const DeviceCase kDeviceCases[] = {
    {"cut", AcionaGuilhotina, "1D 56 00", "1B 69"},
    {"drawer", Abre_Gaveta, "1B 70 00 3C 78", "1B 70 00 3C 78"},
    {"self_test", ImprimeAutoTeste, "1B 40 12 54", "1B 40 12 54"},
    {"logo_1_left_normal", Logo1, "1B 40 1B 61 00 1C 70 01 00", "1B 40 1B 61 00 1C 70 01 00"},
    {"logo_2_centre_quad", Logo2, "1B 40 1B 61 01 1C 70 02 03", "1B 40 1B 61 01 1C 70 02 03"},
    // Low bytes only, and the justification goes out unmapped.
    {"logo_low_bytes", LogoWraps, "1B 40 1B 61 FF 1C 70 01 03", "1B 40 1B 61 FF 1C 70 01 03"},
};

void PrintTo(const DeviceCase& c, std::ostream* os) { *os << c.name; }

Bytes expected(const DeviceCase& c) { return hex(kEarlierBuild ? c.earlier : c.later); }

class DeviceTable : public TransportTableTest<DeviceCase> {};

TEST_P(DeviceTable, SendsExactFrame) {
  EXPECT_EQ(sent(), Case().call());
  EXPECT_EQ(to_hex(expected(Case())), to_hex(printer().take(expected(Case()).size())));
}

INSTANTIATE_TEST_SUITE_P(All, DeviceTable, OnBothTransports(kDeviceCases), CaseName);

// With nothing open a frame reaches no printer, and the call says so.
TEST(DeviceNothingOpen, EveryFrameFails) {
  for (const DeviceCase& c : kDeviceCases) EXPECT_EQ(0, c.call()) << c.name;
}

}  // namespace
}  // namespace qtest
