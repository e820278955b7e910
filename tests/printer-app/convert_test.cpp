// The printer application's conversions on their own: status replies to
// printer-state-reasons, raster lines to grey rows with the white tail left
// off, text made safe for the printer, device URIs to printer targets.
#include "convert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device_link.h"

namespace {

using qpa::kReasonCoverOpen;
using qpa::kReasonMediaEmpty;
using qpa::kReasonMediaLow;
using qpa::kReasonOffline;
using qpa::kReasonOther;

struct StatusCase {
  const char* name;
  std::vector<uint8_t> replies;  // to DLE EOT 1, 2, 4
  unsigned reasons;
};

class Status : public testing::TestWithParam<StatusCase> {};

TEST_P(Status, MapsToReasons) {
  const StatusCase& c = GetParam();
  EXPECT_EQ(c.reasons,
            qpa::reasons_from_status(c.replies.data(), static_cast<int>(c.replies.size())))
      << qpa::reasons_text(
             qpa::reasons_from_status(c.replies.data(), static_cast<int>(c.replies.size())));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, Status,
    testing::Values(StatusCase{"online", {0x16, 0x12, 0x12}, 0},
                    StatusCase{"drawer_open_is_no_reason", {0x12, 0x12, 0x12}, 0},
                    StatusCase{"paper_out", {0x1E, 0x32, 0x72}, kReasonMediaEmpty},
                    StatusCase{"paper_end_sensor_only", {0x16, 0x12, 0x72}, kReasonMediaEmpty},
                    StatusCase{"near_end", {0x16, 0x12, 0x1E}, kReasonMediaLow},
                    StatusCase{"near_end_and_out", {0x1E, 0x32, 0x7E}, kReasonMediaEmpty},
                    StatusCase{"cover_open", {0x1E, 0x16, 0x12}, kReasonCoverOpen},
                    StatusCase{"error", {0x1E, 0x52, 0x12}, kReasonOther},
                    StatusCase{"offline_no_cause", {0x1E, 0x12, 0x12}, kReasonOffline},
                    StatusCase{"no_answer", {}, kReasonOffline},
                    StatusCase{"two_answers", {0x16, 0x12}, kReasonOffline}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Status, ReasonsThatStopPrinting) {
  EXPECT_TRUE(qpa::can_print(0));
  EXPECT_TRUE(qpa::can_print(kReasonMediaLow));
  for (unsigned r : {kReasonMediaEmpty, kReasonCoverOpen, kReasonOffline, kReasonOther}) {
    EXPECT_FALSE(qpa::can_print(r | kReasonMediaLow)) << qpa::reasons_text(r);
  }
  EXPECT_EQ("media-empty, offline", qpa::reasons_text(kReasonMediaEmpty | kReasonOffline));
  EXPECT_EQ("none", qpa::reasons_text(0));
}

TEST(PageRaster, Black1KeepsDotsAndDropsTheWhiteTail) {
  qpa::PageRaster page(10, 1, false);  // black_1: a set bit is black
  const uint8_t rows[][2] = {{0x00, 0x00}, {0x80, 0x40}, {0x00, 0x00}, {0x00, 0x00}};
  for (const auto& r : rows) page.add_line(r);
  ASSERT_TRUE(page.valid());
  EXPECT_EQ(4, page.rows_seen());
  ASSERT_EQ(2, page.height());  // the white rows after the last dot are not printed
  const uint8_t* g = page.gray();
  for (int x = 0; x < 10; ++x) {
    EXPECT_EQ(255, g[x]) << x;
    EXPECT_EQ((x == 0 || x == 9) ? 0 : 255, g[10 + x]) << x;
  }
}

TEST(PageRaster, Gray8WhiteIsZeroOrFull) {
  const uint8_t line[3] = {0, 128, 255};
  qpa::PageRaster sgray(3, 8, true);  // sgray_8: 0 is black
  sgray.add_line(line);
  EXPECT_EQ(std::vector<uint8_t>({0, 128, 255}),
            std::vector<uint8_t>(sgray.gray(), sgray.gray() + 3));
  qpa::PageRaster k(3, 8, false);  // 8-bit black: 255 is black
  k.add_line(line);
  EXPECT_EQ(std::vector<uint8_t>({255, 127, 0}), std::vector<uint8_t>(k.gray(), k.gray() + 3));
  EXPECT_EQ(1, k.height());
  qpa::PageRaster blank(3, 8, true);
  const uint8_t white[3] = {255, 255, 255};
  blank.add_line(white);
  EXPECT_EQ(0, blank.height());
  EXPECT_FALSE(qpa::PageRaster(8, 24, true).valid());
}

TEST(PrinterText, LinesAndControlBytes) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a\r\nb\rc\n", "a\nb\nc\n"},
      {"no newline", "no newline\n"},
      {"page\fnext", "page\nnext\n"},
      {"tab\there", "tab\there\n"},
      {"esc\x1b@ gs\x1dV0 nul", "esc@ gsV0 nul\n"},  // no command reaches the printer
      {"Açúcar Привет", "Açúcar Привет\n"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, qpa::printer_text(c.in)) << c.in;
}

TEST(DeviceUri, ToPrinterTarget) {
  const struct {
    const char* uri;
    bool ok;
    const char* target;
    const char* options;
  } cases[] = {
      {"serial:/dev/ttyUSB0", true, "serial:/dev/ttyUSB0", ""},
      {"serial:/dev/ttyS0?baud=9600&flow=rtscts", true, "serial:/dev/ttyS0",
       "baud=9600,flow=rtscts"},
      {"file:/dev/usb/lp0", true, "file:/dev/usb/lp0", ""},
      {"file:///dev/usb/lp0?model=RQ41-A", true, "file:/dev/usb/lp0", "model=RQ41-A"},
      {"serial:ttyUSB0", false, "", ""},
      {"serial:/dev/ttyUSB0?speed=9600", false, "", ""},
      {"serial:/dev/ttyUSB0?baud=9600,flow=none", false, "", ""},
      {"socket://printer:9100", true, "tcp:printer:9100", ""},
      {"socket://192.0.2.7", true, "tcp:192.0.2.7:9100", ""},
      {"socket://[::1]:9101/?timeout=500", true, "tcp:[::1]:9101", "timeout=500"},
      {"socket://printer:0", false, "", ""},
      {"socket://printer:91x", false, "", ""},
      {"socket://[::1", false, "", ""},
      {"socket://:9100", false, "", ""},
      {"socket:printer", false, "", ""},
      {"socket://printer?baud=9600", false, "", ""},
      {"usb://Maker/Model", false, "", ""},
  };
  for (const auto& c : cases) {
    std::string target, options, error;
    EXPECT_EQ(c.ok, qpa::qm_target_of_uri(c.uri, &target, &options, &error)) << c.uri;
    if (!c.ok) {
      EXPECT_NE("", error) << c.uri;
      continue;
    }
    EXPECT_EQ(c.target, target);
    EXPECT_EQ(c.options, options);
  }
}

}  // namespace
