// The printer application's conversions on their own: status replies to
// printer-state-reasons, raster lines to grey rows with the white tail left
// off, text made safe for the printer, device URIs to printer targets.
#include "convert.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <string>
#include <vector>

#include "device_link.h"
#include "media.h"
#include "picture.h"
#include "printer_model.h"

namespace {

using qpa::kReasonCoverOpen;
using qpa::kReasonMediaEmpty;
using qpa::kReasonMediaLow;
using qpa::kReasonOffline;
using qpa::kReasonOther;

// Feeds fixed inputs to the qpa conversion functions and compares what they return, with no
// printer or device opened. Status replies run as a parameterised table, one named test per row;
// text and URIs loop over local tables, where a failure prints the input and the loop goes on.
// Raster tests build a page, add lines one at a time and then read back its height and grey bytes.
// The tests share no state, so they can run in any order.
struct StatusCase {
  const char* name;
  std::vector<uint8_t> replies;  // to DLE EOT 1, 2, 4
  unsigned reasons;
};

// Only the TEST_P below uses this fixture; the plain TEST with the same suite name does not.
class Status : public testing::TestWithParam<StatusCase> {};

TEST_P(Status, MapsToReasons) {
  const StatusCase& c = GetParam();
  EXPECT_EQ(c.reasons,
            qpa::reasons_from_status(c.replies.data(), static_cast<int>(c.replies.size())))
      << qpa::reasons_text(
             qpa::reasons_from_status(c.replies.data(), static_cast<int>(c.replies.size())));
}

// Read each byte against 0x12, the value with nothing to report. In the first reply 0x08 marks
// offline; in the second 0x04 is the cover, 0x20 paper out and 0x40 an error; in the third 0x0C is
// near end and 0x60 paper end. A known cause replaces offline, and empty replaces low: 0x7E
// carries both paper signs but gives media-empty alone. Fewer than three replies count as offline,
// even when those received look normal.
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
    // Media-low is added to each reason to show that a harmless one does not hide one that stops
    // printing.
    EXPECT_FALSE(qpa::can_print(r | kReasonMediaLow)) << qpa::reasons_text(r);
  }
  EXPECT_EQ("media-empty, offline", qpa::reasons_text(kReasonMediaEmpty | kReasonOffline));
  EXPECT_EQ("none", qpa::reasons_text(0));
}

TEST(PageRaster, Black1KeepsTheInkedRowsOnly) {
  qpa::PageRaster page(10, 1, false);  // black_1: a set bit is black
  const uint8_t rows[][2] = {{0x00, 0x00}, {0x80, 0x40}, {0x00, 0x00}, {0x00, 0x40}, {0, 0}};
  for (const auto& r : rows) page.add_line(r);
  page.finish();
  ASSERT_TRUE(page.valid());
  EXPECT_EQ(5, page.rows_seen());
  EXPECT_EQ(1, page.top());     // the white row above the first dot is not printed
  ASSERT_EQ(3, page.height());  // nor the one after the last; the one between is
  EXPECT_EQ(0, page.ink_left());
  EXPECT_EQ(9, page.ink_right());
  const uint8_t* g = page.gray();
  for (int x = 0; x < 10; ++x) {
    EXPECT_EQ((x == 0 || x == 9) ? 0 : 255, g[x]) << x;
    EXPECT_EQ(255, g[10 + x]) << x;
    EXPECT_EQ(x == 9 ? 0 : 255, g[20 + x]) << x;
  }
}

// black_1 lines as PAPPL 1.3.1 hands them under its own 8-bit header: the
// page's bytes, then 0xFF up to the header's width (here 32 dots, a page of
// 16 dots): the padding is white, the page's own dots stay, a row of
// padding alone is blank.
TEST(PageRaster, PaddedBlack1ReadsThePaddingAsWhite) {
  qpa::PageRaster page(32, 1, false, true);
  const uint8_t rows[][4] = {{0x00, 0x00, 0xFF, 0xFF},
                             {0xC0, 0x01, 0xFF, 0xFF},
                             {0xFF, 0x00, 0xFF, 0xFF},
                             {0x00, 0x00, 0xFF, 0xFF}};
  for (const auto& r : rows) page.add_line(r);
  page.finish();
  EXPECT_EQ(1, page.top());
  ASSERT_EQ(2, page.height());
  EXPECT_EQ(0, page.ink_left());
  EXPECT_EQ(15, page.ink_right());
  const uint8_t* g = page.gray();
  for (int x = 0; x < 32; ++x) {
    EXPECT_EQ((x < 2 || x == 15) ? 0 : 255, g[x]) << x;
    EXPECT_EQ(x < 8 ? 0 : 255, g[32 + x]) << x;
  }
}

// A page whose inked rows outgrow the limit keeps no more of them (memory
// bounded by the limit whatever the header says) and says it is too large;
// white rows cost nothing.
TEST(PageRaster, StopsKeepingRowsPastItsLimit) {
  std::vector<uint8_t> black(8, 0xFF), white(8, 0x00);
  qpa::PageRaster big(64, 1, false, false, 64 * 100);
  for (int y = 0; y < 100000; ++y) big.add_line(white.data());
  EXPECT_FALSE(big.too_large());
  EXPECT_EQ(0, big.height());
  for (int y = 0; y < 1000; ++y) big.add_line(black.data());
  EXPECT_TRUE(big.too_large());
  EXPECT_EQ(0, big.height());
  EXPECT_EQ(101000, big.rows_seen());
  // A header of 2^30 dots across is too large before a row is allocated.
  qpa::PageRaster wide(1 << 30, 8, true);
  EXPECT_TRUE(wide.too_large());
  EXPECT_EQ(0, wide.height());
}

struct PlaceCase {
  const char* name;
  int page, ink_left, ink_right;
  bool enlarge;
  int x0, width, out_width;
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class Place : public testing::TestWithParam<PlaceCase> {};

TEST_P(Place, PutsThePageOnThePaper) {
  const PlaceCase& c = GetParam();
  const qpa::Placement p = qpa::place_page(c.page, c.ink_left, c.ink_right, 576, c.enlarge);
  EXPECT_EQ(c.x0, p.x0);
  EXPECT_EQ(c.width, p.width);
  EXPECT_EQ(c.out_width, p.out_width);
}

INSTANTIATE_TEST_SUITE_P(Pages, Place,
                         testing::Values(
                             // narrower than the paper: its own size, or the paper's when asked
                             PlaceCase{"Logo", 384, 0, 383, false, 0, 384, 384},
                             PlaceCase{"LogoEnlarged", 384, 0, 383, true, 0, 384, 576},
                             PlaceCase{"PaperWide", 576, 3, 570, false, 0, 576, 576},
                             // the 80 mm page (639 dots): the printable middle, dot for dot
                             PlaceCase{"RollPage", 639, 40, 600, false, 31, 576, 576},
                             // ink off the middle but narrower than the paper: moved, not scaled
                             PlaceCase{"InkLeft", 1000, 10, 500, false, 10, 576, 576},
                             PlaceCase{"InkRight", 1000, 600, 990, false, 415, 576, 576},
                             // an A4 page's text (1677 dots, 200..1476 inked): scaled to the paper
                             PlaceCase{"A4", 1677, 200, 1476, false, 200, 1277, 576}),
                         [](const testing::TestParamInfo<PlaceCase>& i) {
                           return std::string(i.param.name);
                         });

TEST(PageRaster, Gray8WhiteIsZeroOrFull) {
  const uint8_t line[3] = {0, 128, 255};
  qpa::PageRaster sgray(3, 8, true);  // sgray_8: 0 is black
  sgray.add_line(line);
  EXPECT_EQ(std::vector<uint8_t>({0, 128, 255}),
            std::vector<uint8_t>(sgray.gray(), sgray.gray() + 3));
  qpa::PageRaster k(3, 8, false);  // 8-bit black: 255 is black
  k.add_line(line);
  // Grey output has 0 as black whatever the input, so this kind is inverted as 255 - v: 128
  // becomes 127.
  EXPECT_EQ(std::vector<uint8_t>({255, 127, 0}), std::vector<uint8_t>(k.gray(), k.gray() + 3));
  EXPECT_EQ(1, k.height());
  qpa::PageRaster blank(3, 8, true);
  const uint8_t white[3] = {255, 255, 255};
  blank.add_line(white);
  EXPECT_EQ(0, blank.height());
  // An unsupported depth shows in valid() straight after construction, before a line is added.
  EXPECT_FALSE(qpa::PageRaster(8, 24, true).valid());
}

// The rows and ink columns kept, checked against a pixel-by-pixel reading
// of the same lines: widths around the 8 pixels the scans read at once,
// dots at the first and last columns and across word edges, each format.
TEST(PageRaster, KeepsWhatAPixelByPixelReadingKeeps) {
  struct Format {
    int bits;
    bool zero_is_black, padded;
  };
  const Format formats[] = {
      {8, true, false}, {8, false, false}, {1, false, false}, {1, true, false}, {1, false, true}};
  for (const Format& f : formats) {
    for (int width : {1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 639}) {
      const int line_bytes = f.bits == 8 ? width : (width + 7) / 8;
      // Rows: white, then dots at x (a column of each row's own), white
      // again, and one whose only dot is the last column.
      const std::vector<int> dots = {-1, 0, width / 2, -1, width - 1, -1, 7 % width, -1};
      qpa::PageRaster page(width, f.bits, f.zero_is_black, f.padded);
      std::vector<std::vector<uint8_t>> want;  // the grey rows, all of them
      for (int dot : dots) {
        std::vector<uint8_t> line(static_cast<size_t>(line_bytes));
        std::vector<uint8_t> grey(static_cast<size_t>(width), 255);
        for (int x = 0; x < width; ++x) {
          const bool black = x == dot;
          if (black) grey[static_cast<size_t>(x)] = 0;
          if (f.bits == 8) {
            const uint8_t v = black ? 0 : 255;  // as grey, 0 black
            line[static_cast<size_t>(x)] = f.zero_is_black ? v : static_cast<uint8_t>(255 - v);
          } else if (black != f.zero_is_black) {
            line[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
          }
        }
        // A 1-bit line's bits past the width are not dots.
        if (f.bits == 1 && width % 8 && !f.padded) {
          line.back() ^= static_cast<uint8_t>(0xFF >> (width % 8));
        }
        page.add_line(line.data());
        want.push_back(grey);
      }
      page.finish();
      const std::string what = "bits " + std::to_string(f.bits) + " width " + std::to_string(width);
      int first = -1, last = -1, left = 1 << 30, right = -1;
      for (size_t y = 0; y < dots.size(); ++y) {
        if (dots[y] < 0) continue;
        if (first < 0) first = static_cast<int>(y);
        last = static_cast<int>(y);
        left = std::min(left, dots[y]);
        right = std::max(right, dots[y]);
      }
      EXPECT_EQ(first, page.top()) << what;
      ASSERT_EQ(last - first + 1, page.height()) << what;
      EXPECT_EQ(left, page.ink_left()) << what;
      EXPECT_EQ(right, page.ink_right()) << what;
      for (int y = first; y <= last; ++y) {
        const uint8_t* row = page.gray() + static_cast<size_t>(y - first) * width;
        EXPECT_EQ(want[static_cast<size_t>(y)], std::vector<uint8_t>(row, row + width))
            << what << " row " << y;
      }
    }
  }
}

TEST(PageRaster, BilevelIsBlackAndWhiteOnly) {
  std::vector<uint8_t> px(3 * 70, 255);
  px[5] = 0;
  EXPECT_TRUE(qpa::is_bilevel(px.data(), 70, 3, 70));
  px[2 * 70 + 69] = 254;
  EXPECT_FALSE(qpa::is_bilevel(px.data(), 70, 3, 70));
  // Only the columns asked for count.
  EXPECT_TRUE(qpa::is_bilevel(px.data(), 69, 3, 70));
  px[70] = 1;
  EXPECT_FALSE(qpa::is_bilevel(px.data(), 69, 3, 70));
}

TEST(PrinterText, LinesAndControlBytes) {
  // CR LF counts as one line end, and so does a lone CR or a form feed. A missing final line feed
  // is added, except to empty text. Only the control byte of a command is dropped, so the "@"
  // after ESC prints as a plain character.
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
      {"dnssd://Receipt._pdl-datastream._tcp.local/", false, "", ""},
      {"usb:04b8:0202:A1B2?timeout=500", true, "usb:04b8:0202:A1B2", "timeout=500"},
      {"usb:", false, "", ""},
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

// A USB printer node of the library's list.
qm_device UsbNode(const char* node, const char* usb_target, const char* manufacturer,
                  const char* product, const char* serial) {
  qm_device d{};
  std::snprintf(d.target, sizeof d.target, "file:%s", node);
  std::snprintf(d.path, sizeof d.path, "%s", node);
  std::snprintf(d.usb_target, sizeof d.usb_target, "%s", usb_target);
  std::snprintf(d.kind, sizeof d.kind, "node");
  std::snprintf(d.description, sizeof d.description, "USB printer %s %s on %s", manufacturer,
                product, node);
  std::snprintf(d.manufacturer, sizeof d.manufacturer, "%s", manufacturer);
  std::snprintf(d.product, sizeof d.product, "%s", product);
  std::snprintf(d.serial, sizeof d.serial, "%s", serial);
  return d;
}

// The URI offered for a USB printer is PAPPL's form, its names from the
// device ID before the USB strings; it finds that printer again, as do the
// other names it answers to.
TEST(UsbUri, OfferedFromTheDeviceIdAndFoundAgain) {
  const std::vector<qpa::UsbPrinter> present = {
      qpa::usb_printer_of(UsbNode("/dev/usb/lp0", "usb:04b8:0202:A1B2", "EPSON", "TM-T20", "A1B2"),
                          "MFG:EPSON;CMD:ESC/POS;MDL:TM-T20II;CLS:PRINTER;"),
      qpa::usb_printer_of(
          UsbNode("/dev/usb/lp1", "usb:0fe6:811e", "Seiko Epson Corp.", "Receipt Printer", ""), ""),
      qpa::usb_printer_of(UsbNode("/dev/usb/lp2", "usb:0519:2013:S9", "Star", "TSP100", "S9"),
                          "MANUFACTURER:Star Micronics;MODEL:TSP143 (STR_T-001);SERN:X77;"),
  };
  const char* kOffered[] = {"usb://EPSON/TM-T20II?serial=A1B2",
                            "usb://Seiko%20Epson%20Corp./Receipt%20Printer",
                            "usb://Star%20Micronics/TSP143%20(STR_T-001)?serial=X77"};
  for (size_t i = 0; i < present.size(); ++i) {
    EXPECT_EQ(kOffered[i], qpa::usb_uri_of(present[i]));
    std::string target, options, error;
    ASSERT_TRUE(
        qpa::usb_target_of_uri(qpa::usb_uri_of(present[i]), present, &target, &options, &error))
        << error;
    EXPECT_EQ(present[i].usb_target, target);
  }
  const struct {
    const char* uri;
    const char* target;  // "" where it is refused
    const char* options;
  } kCases[] = {
      {"usb://epson/tm-t20ii", "usb:04b8:0202:A1B2", ""},            // without regard to case
      {"usb://EPSON/TM-T20?serial=A1B2", "usb:04b8:0202:A1B2", ""},  // the USB product string
      {"usb://EPSON/TM-T20II?serial=A1B2&model=TM-T20II&timeout=900", "usb:04b8:0202:A1B2",
       "model=TM-T20II,timeout=900"},
      {"usb://Seiko%20Epson%20Corp./Receipt%20Printer?serial=0.0", "usb:0fe6:811e", ""},
      {"usb://Unknown/Unknown", "usb:0fe6:811e", ""},           // PAPPL 1.3.1's names without an ID
      {"usb://Star/TSP100?serial=S9", "usb:0519:2013:S9", ""},  // the USB strings and serial
      {"usb://Star%20Micronics/TSP143%20(STR_T-001)?serial=S9", "usb:0519:2013:S9", ""},
      {"usb://EPSON/TM-T20II?serial=ZZ", "", ""},
      {"usb://EPSON/TM-T88V", "", ""},
      {"usb://Seiko%20Epson%20Corp./Receipt%20Printer?serial=1.x", "", ""},
      {"usb://EPSON/TM-T20II?baud=9600", "", ""},
      {"usb://EPSON", "", ""},
      {"usb:///TM-T20II", "", ""},
      {"usb://EPSON/TM%2", "", ""},
  };
  for (const auto& c : kCases) {
    std::string target, options, error;
    const bool ok = qpa::usb_target_of_uri(c.uri, present, &target, &options, &error);
    EXPECT_EQ(*c.target != '\0', ok) << c.uri << ": " << error;
    if (!ok) {
      EXPECT_EQ(0u, error.find(c.uri)) << error;
      continue;
    }
    EXPECT_EQ(c.target, target) << c.uri;
    EXPECT_EQ(c.options, options) << c.uri;
  }
  std::string target, options, error;
  EXPECT_FALSE(qpa::usb_target_of_uri("usb://EPSON/TM-T88V", present, &target, &options, &error));
  EXPECT_EQ(
      "usb://EPSON/TM-T88V: no USB printer EPSON TM-T88V is plugged in (present: USB printer EPSON "
      "TM-T20 on /dev/usb/lp0; USB printer Seiko Epson Corp. Receipt Printer on /dev/usb/lp1; USB "
      "printer Star TSP100 on /dev/usb/lp2)",
      error);
  EXPECT_FALSE(qpa::usb_target_of_uri("usb://EPSON/TM-T88V", {}, &target, &options, &error));
  EXPECT_EQ("usb://EPSON/TM-T88V: no USB printer EPSON TM-T88V is plugged in (no USB printer is)",
            error);
}

// Several printers that match: refused, naming them and what to give; two
// alike on one USB identity are each opened by their node.
TEST(UsbUri, SeveralThatMatchAreNamed) {
  const char* kId = "MFG:EPSON;CMD:ESC/POS;MDL:TM-T20II;";
  std::vector<qpa::UsbPrinter> present = {
      qpa::usb_printer_of(UsbNode("/dev/usb/lp0", "usb:04b8:0202:A1", "EPSON", "TM-T20", "A1"),
                          kId),
      qpa::usb_printer_of(UsbNode("/dev/usb/lp1", "usb:04b8:0202:B2", "EPSON", "TM-T20", "B2"),
                          kId),
  };
  std::string target, options, error;
  EXPECT_FALSE(qpa::usb_target_of_uri("usb://EPSON/TM-T20II", present, &target, &options, &error));
  EXPECT_EQ(
      "usb://EPSON/TM-T20II: 2 USB printers match (USB printer EPSON TM-T20 on /dev/usb/lp0; USB "
      "printer EPSON TM-T20 on /dev/usb/lp1): give the serial number of the one meant (?serial=)",
      error);
  ASSERT_TRUE(
      qpa::usb_target_of_uri("usb://EPSON/TM-T20II?serial=B2", present, &target, &options, &error));
  EXPECT_EQ("usb:04b8:0202:B2", target);

  const std::vector<qpa::UsbPrinter> twins = {
      qpa::usb_printer_of(UsbNode("/dev/usb/lp0", "usb:0fe6:811e", "Generic", "POS58", ""), ""),
      qpa::usb_printer_of(UsbNode("/dev/usb/lp1", "usb:0fe6:811e", "Generic", "POS58", ""), ""),
  };
  EXPECT_FALSE(qpa::usb_target_of_uri("usb://Generic/POS58", twins, &target, &options, &error));
  EXPECT_NE(std::string::npos, error.find("their serial numbers do not tell them apart: give the "
                                          "file: URI of the one meant"))
      << error;
  // One of them named by another model: its node, the USB identity being shared.
  present = {twins[0], qpa::usb_printer_of(
                           UsbNode("/dev/usb/lp1", "usb:0fe6:811e", "Generic", "POS80", ""), "")};
  ASSERT_TRUE(qpa::usb_target_of_uri("usb://Generic/POS80", present, &target, &options, &error))
      << error;
  EXPECT_EQ("file:/dev/usb/lp1", target);
}

// A state saved by an earlier version names a page as wide as the printable
// line with no margins as the default and ready media: it becomes the roll
// (CUPS finds its default page among the sizes again); other media and
// other lines stay as they are.
TEST(Media, EarlierDefaultsBecomeTheRoll) {
  std::string old80 =
      "media-col-default bottom=\"0\" left=\"0\" length=\"29700\" "
      "name=\"om_receipt-80_72.1x297mm\" right=\"0\" source=\"main-roll\" top=\"0\" "
      "tracking=\"continuous\" type=\"continuous\" width=\"7210\"\n";
  ASSERT_TRUE(qpa::migrate_media_line(&old80));
  EXPECT_EQ(
      "media-col-default left=\"400\" length=\"29700\" name=\"om_roll-80_80x297mm\" "
      "right=\"400\" source=\"main-roll\" tracking=\"continuous\" type=\"continuous\" "
      "width=\"8000\"\n",
      old80);
  std::string old58 = "media-col-ready0 name=\"om_receipt-58_48.1x297mm\" width=\"4810\"";
  ASSERT_TRUE(qpa::migrate_media_line(&old58));
  EXPECT_NE(std::string::npos, old58.find("name=\"om_roll-58_58x297mm\""));
  EXPECT_NE(std::string::npos, old58.find("left=\"500\""));
  EXPECT_EQ(0u, old58.rfind("media-col-ready0 ", 0));
  for (std::string other : {std::string("media-col-default name=\"iso_a4_210x297mm\""),
                            std::string("DNSSDName om_receipt-80_72.1x297mm"),
                            std::string("Job name=\"om_receipt-80_72.1x297mm\"")}) {
    const std::string before = other;
    EXPECT_FALSE(qpa::migrate_media_line(&other));
    EXPECT_EQ(before, other);
  }
}

// --- the printer's model -------------------------------------------------------

// A device ID names a model by its MDL, or by MFG and MDL together as PAPPL
// writes the ID of a make and model whose maker has a space in it.
TEST(Model, DeviceIdNamesTheModel) {
  const struct {
    const char* id;
    const char* model;  // nullptr: none
  } cases[] = {
      {"MFG:Epson;MDL:TM-T88V;CMD:PWGRaster,PNG;", "TM-T88V"},
      {"MANUFACTURER:EPSON; MODEL: tm-t20iii ;CLS:PRINTER;", "TM-T20III"},
      {"MFG:Star;MDL:Micronics TSP800;CMD:TXT;", "TSP800"},
      {"MFG:Quillmar;MDL:ESC/POS 80 mm;CMD:ESC/POS;", nullptr},
      {"MFG:Epson;CMD:ESC/POS;", nullptr},
      {"", nullptr},
      {nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const qm_model_facts* m = qpa::model_of_device_id(c.id);
    EXPECT_EQ(c.model == nullptr, m == nullptr) << (c.id ? c.id : "NULL");
    if (m && c.model) {
      EXPECT_STREQ(c.model, m->name) << c.id;
    }
  }
  EXPECT_STREQ("TM-T88V", qpa::model_of_uri("socket://h:9100?timeout=5&model=tm-t88v")->name);
  EXPECT_EQ(nullptr, qpa::model_of_uri("socket://h:9100?model=RQ41-A"));
  EXPECT_EQ(nullptr, qpa::model_of_uri("socket://h:9100"));
}

// Each model prints on the roll of its paper width (the database holds some
// models' printed width); a customer display and a model of no known width
// have none.
TEST(Model, RollOfTheModel) {
  const struct {
    const char* name;
    int mm;  // 0: none
  } cases[] = {{"NT-5890K", 58}, {"ZJ-5870", 58}, {"RP-F10-58mm", 58},  {"TM-T20III", 80},
               {"TM-T88V", 80},  {"TM-U220", 80}, {"TM-P80-42col", 80}, {"TSP800", 112},
               {"OCD-300", 0},   {"default", 0}};
  for (const auto& c : cases) {
    const qm_model_facts* m = qpa::database_model(c.name);
    ASSERT_NE(nullptr, m) << c.name;
    const qpa::Roll* roll = qpa::roll_of_model(*m);
    EXPECT_EQ(c.mm, roll ? roll->mm : 0) << c.name;
  }
}

// The driver's roll for a model: the model's own line where it fits the
// roll (its margins widened to it), else the library's line of that paper.
TEST(Model, SetupOfTheRollForTheModel) {
  const struct {
    const char* driver;
    const char* model;  // nullptr: none known
    int dots, side_margin;
    const char* options;
    const char* make_and_model;
  } cases[] = {
      {"escpos-80mm", nullptr, 576, 400, "paper=80", "Quillmar ESC/POS 80 mm"},
      {"escpos-58mm", nullptr, 384, 500, "paper=58", "Quillmar ESC/POS 58 mm"},
      {"escpos-112mm", nullptr, 576, 1996, "paper=80", "Quillmar ESC/POS 112 mm"},
      {"escpos-58mm", "NT-5890K", 384, 500, "model=NT-5890K", "Netum NT-5890K"},
      {"escpos-80mm", "TM-T88V", 512, 797, "model=TM-T88V", "Epson TM-T88V"},
      {"escpos-80mm", "SRP-S300", 576, 400, "model=SRP-S300,paper=80", "Bixolon SRP-S300"},
      {"escpos-58mm", "TM-T20III", 384, 500, "model=TM-T20III,paper=58", "Epson TM-T20III"},
      {"escpos-80mm", "default", 576, 400, "model=default,paper=80", "Generic default"},
      {"escpos-112mm", "TSP800", 833, 400, "model=TSP800", "Star Micronics TSP800"},
  };
  for (const auto& c : cases) {
    const qpa::Roll* roll = qpa::roll_of_driver(c.driver);
    ASSERT_NE(nullptr, roll) << c.driver;
    const qm_model_facts* m = c.model ? qpa::database_model(c.model) : nullptr;
    const qpa::Setup s = qpa::setup_for(*roll, m);
    const std::string what = std::string(c.driver) + " " + (c.model ? c.model : "-");
    EXPECT_EQ(c.dots, s.dots) << what;
    EXPECT_EQ(c.side_margin, s.side_margin) << what;
    EXPECT_EQ(c.options, s.options) << what;
    EXPECT_EQ(c.make_and_model, s.make_and_model) << what;
    // What the jobs find again from the make and model PAPPL keeps.
    EXPECT_EQ(m, qpa::model_of_make_and_model(s.make_and_model.c_str())) << what;
    // The library takes the options and prints that line.
    qm_printer* p = nullptr;
    ASSERT_EQ(0, qm_open(&p, "memory:", s.options.c_str())) << what << ": " << qm_error(nullptr);
    int dots = 0;
    qm_paper(p, &dots, nullptr, nullptr);
    EXPECT_EQ(c.dots, dots) << what;
    qm_close(p);
  }
  EXPECT_EQ(nullptr, qpa::roll_of_driver("auto"));
  EXPECT_EQ(nullptr, qpa::roll_of_driver(nullptr));
}

// --- pictures ----------------------------------------------------------------

class Pictures : public testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/qpa-pictures-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    dir_ = dir;
  }
  void TearDown() override {
    for (const auto& f : files_) std::remove(f.c_str());
    rmdir(dir_.c_str());
  }
  std::string file(const std::string& name) {
    files_.push_back(dir_ + "/" + name);
    return files_.back();
  }
  // A grey PNG of `w` x `h`, black in its left half.
  std::string png(int w, int h) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h, 255);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w / 2; ++x) px[static_cast<size_t>(y) * w + x] = 0;
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = w;
    img.height = h;
    img.format = PNG_FORMAT_GRAY;
    const std::string path = file("p" + std::to_string(files_.size()) + ".png");
    EXPECT_TRUE(png_image_write_to_file(&img, path.c_str(), 0, px.data(), 0, nullptr));
    return path;
  }
  std::string dir_;
  std::vector<std::string> files_;
};

TEST_F(Pictures, AGarbagePngFailsAtOnceWithOneReason) {
  const std::string path = file("garbage.png");
  std::ofstream(path, std::ios::binary)
      << std::string("\x89PNG\r\n\x1a\n", 8) << std::string(1 << 20, '\0');
  qpa::Picture pic;
  std::string error;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(qpa::read_picture(path, "image/png", 576, false, &pic, &error));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  EXPECT_NE(std::string::npos, error.find("no readable PNG")) << error;
  EXPECT_EQ(std::string::npos, error.find('\n')) << error;
  error.clear();
  EXPECT_FALSE(qpa::read_picture(path, "image/jpeg", 576, false, &pic, &error));
  EXPECT_NE(std::string::npos, error.find("no readable JPEG")) << error;
}

// The header's size is checked before a pixel is decoded: a PNG that says it
// is 1000 x 1,000,000 (its IHDR changed, its CRC made again) is refused.
TEST_F(Pictures, ASizeBeyondTheLimitIsRefusedFromTheHeader) {
  const std::string path = png(1000, 1);
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  unsigned char ihdr[17];
  f.seekg(12);
  f.read(reinterpret_cast<char*>(ihdr), 17);
  const uint32_t h = 1000000;
  ihdr[8] = h >> 24, ihdr[9] = (h >> 16) & 0xFF, ihdr[10] = (h >> 8) & 0xFF, ihdr[11] = h & 0xFF;
  const uLong crc = crc32(0, ihdr, 17);
  const unsigned char c[4] = {
      static_cast<unsigned char>(crc >> 24), static_cast<unsigned char>(crc >> 16),
      static_cast<unsigned char>(crc >> 8), static_cast<unsigned char>(crc)};
  f.seekp(12);
  f.write(reinterpret_cast<const char*>(ihdr), 17);
  f.write(reinterpret_cast<const char*>(c), 4);
  f.close();
  qpa::Picture pic;
  std::string error;
  EXPECT_FALSE(qpa::read_picture(path, "image/png", 576, false, &pic, &error));
  EXPECT_NE(std::string::npos, error.find("1000 x 1000000")) << error;
  EXPECT_TRUE(pic.gray.empty());
}

// A JPEG cut short would print with a hole: it is refused with libjpeg's
// warning, and the whole file reads.
TEST_F(Pictures, AJpegCutShortIsRefused) {
  const int w = 256, h = 256;
  unsigned char* data = nullptr;
  unsigned long size = 0;
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &data, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(w, 0);
  while (c.next_scanline < c.image_height) {
    // A pattern that does not compress away: the scan data is most of the file.
    for (int x = 1; x < w; ++x) row[x] = static_cast<uint8_t>((x ^ c.next_scanline) * 37);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  const std::string whole = file("whole.jpg"), cut = file("cut.jpg");
  std::ofstream(whole, std::ios::binary).write(reinterpret_cast<char*>(data), size);
  std::ofstream(cut, std::ios::binary).write(reinterpret_cast<char*>(data), size * 2 / 3);
  std::free(data);
  qpa::Picture pic;
  std::string error;
  ASSERT_TRUE(qpa::read_picture(whole, "image/jpeg", 576, false, &pic, &error)) << error;
  EXPECT_EQ(w, pic.width);
  EXPECT_EQ(0, pic.gray[0]);
  EXPECT_FALSE(qpa::read_picture(cut, "image/jpeg", 576, false, &pic, &error));
  EXPECT_NE(std::string::npos, error.find("damaged JPEG")) << error;
}

// A logo narrower than the paper prints at its own size, centred; asked to
// (print-scaling fit), as wide as the paper; a wide one scaled down.
TEST_F(Pictures, PrintAtTheirOwnSizeUnlessWider) {
  struct {
    int w, h;
    bool enlarge;
    int printed_width;
  } cases[] = {{384, 140, false, 384}, {384, 140, true, 576}, {1152, 100, false, 576}};
  for (const auto& c : cases) {
    qpa::Picture pic;
    std::string error;
    ASSERT_TRUE(qpa::read_picture(png(c.w, c.h), "image/png", 576, c.enlarge, &pic, &error))
        << error;
    EXPECT_EQ(c.w, pic.width);
    EXPECT_EQ(c.h, pic.height);
    EXPECT_EQ(0, pic.gray[0]);
    EXPECT_EQ(255, pic.gray[static_cast<size_t>(c.w) - 1]);
    qm_printer* mem = nullptr;
    ASSERT_EQ(0, qm_open(&mem, "memory:", "paper=80"));
    ASSERT_TRUE(qpa::print_picture(mem, pic, 576, c.enlarge, &error)) << error;
    size_t n = 0;
    const unsigned char* b = qm_memory(mem, &n);
    // GS v 0: its width in bytes (xL xH) follows "GS v 0 m".
    const std::string bytes(reinterpret_cast<const char*>(b), n);
    const size_t at = bytes.find("\x1dv0");
    ASSERT_NE(std::string::npos, at);
    const int width_bytes =
        static_cast<unsigned char>(bytes[at + 4]) | static_cast<unsigned char>(bytes[at + 5]) << 8;
    EXPECT_EQ((c.printed_width + 7) / 8, width_bytes) << c.w << " enlarge " << c.enlarge;
    qm_close(mem);
  }
}

}  // namespace
