// Pictures through qm_image and qm_store_logos, over every kind of target:
// the GS v 0 frames of small pictures byte for byte, each dither mode's
// share of black, scaling (width=, fit), pictures wider than the paper
// refused, bands no taller than the profile's, and FS q's stored images
// padded with white.
#include <string>
#include <vector>

#include "printer_fixture.h"

namespace qmtest {
namespace {

using Grey = std::vector<unsigned char>;

// GS v 0 0 with a band of `row_bytes` x `rows`, then its bits.
Bytes Band(int row_bytes, int rows, const Bytes& bits) {
  return hex("1D 76 30 00") +
         Bytes{static_cast<uint8_t>(row_bytes & 0xFF), static_cast<uint8_t>(row_bytes >> 8),
               static_cast<uint8_t>(rows & 0xFF), static_cast<uint8_t>(rows >> 8)} +
         bits;
}

Grey Fill(int width, int height, unsigned char v) {
  return Grey(static_cast<size_t>(width) * static_cast<size_t>(height), v);
}

struct Picture {
  const char* name;
  void (*calls)(qm_printer* p);
  Bytes (*expected)();
  const char* options = "";
};
void PrintTo(const Picture& c, std::ostream* os) { *os << c.name; }

std::string reason(qm_printer* p) { return qm_error(p); }

#define EXPECT_REFUSED(code, call, word) \
  do {                                   \
    EXPECT_EQ(code, (call));             \
    EXPECT_TRUE(Says(reason(p), word));  \
  } while (0)

const Picture kPictures[] = {
    {"black_threshold",
     [](qm_printer* p) {
       const Grey g = Fill(8, 2, 0);
       EXPECT_EQ(QM_OK, qm_image(p, g.data(), 8, 2, 8, "dither=threshold"));
     },
     [] { return Band(1, 2, hex("FF FF")); }},
    // A row is padded to whole bytes with white.
    {"row_padded_with_white",
     [](qm_printer* p) {
       const Grey g = Fill(10, 1, 0);
       EXPECT_EQ(QM_OK, qm_image(p, g.data(), 10, 1, 10, nullptr));
     },
     [] { return Band(2, 1, hex("FF C0")); }},
    // The bytes between one row's end and the next row's start are no pixels.
    {"stride_skips_the_rest_of_a_row",
     [](qm_printer* p) {
       Grey g(16, 0);  // two rows of 8 bytes: 4 white pixels, 4 black bytes past the width
       for (size_t i : {0, 1, 2, 3, 8, 9, 10, 11}) g[i] = 255;
       EXPECT_EQ(QM_OK, qm_image(p, g.data(), 4, 2, 8, nullptr));
     },
     [] { return Band(1, 2, hex("00 00")); }},
    {"threshold_option",
     [](qm_printer* p) {
       const Grey g = Fill(8, 1, 100);
       EXPECT_EQ(QM_OK, qm_image(p, g.data(), 8, 1, 8, "dither=threshold,threshold=100"));
       EXPECT_EQ(QM_OK, qm_image(p, g.data(), 8, 1, 8, "dither=threshold,threshold=101"));
     },
     [] { return Band(1, 1, hex("00")) + Band(1, 1, hex("FF")); }},
    // Ordered dither of mid grey: the 8 x 8 Bayer matrix gives a checkerboard.
    {"ordered_mid_grey_checkerboard",
     [](qm_printer* p) {
       const Grey g = Fill(16, 4, 128);
       EXPECT_EQ(QM_OK, qm_image(p, g.data(), 16, 4, 16, "dither=ordered"));
     },
     [] { return Band(2, 4, hex("55 55 AA AA 55 55 AA AA")); }},
    // Scaled up: each pixel becomes 2 x 2 dots.
    {"width_scales_up",
     [](qm_printer* p) {
       const Grey g = Fill(8, 8, 0);
       EXPECT_EQ(QM_OK, qm_image(p, g.data(), 8, 8, 8, "width=16,dither=threshold"));
     },
     [] { return Band(2, 16, Bytes(32, 0xFF)); }},
    // Scaled down: the left half black, the right half white, averaged.
    {"width_scales_down",
     [](qm_printer* p) {
       Grey g = Fill(16, 16, 255);
       for (int y = 0; y < 16; ++y) {
         for (int x = 0; x < 8; ++x) g[static_cast<size_t>(y * 16 + x)] = 0;
       }
       EXPECT_EQ(QM_OK, qm_image(p, g.data(), 16, 16, 16, "width=8,dither=threshold"));
     },
     [] { return Band(1, 8, Bytes(8, 0xF0)); }},
    // fit scales down to the paper's 576 dots; 1000 x 10 becomes 576 x 6.
    {"fit_scales_to_the_paper",
     [](qm_printer* p) {
       const Grey g = Fill(1000, 10, 0);
       EXPECT_EQ(QM_OK, qm_image(p, g.data(), 1000, 10, 1000, "fit,dither=threshold"));
     },
     [] { return Band(72, 6, Bytes(72 * 6, 0xFF)); }},
    {"fit_leaves_a_narrow_picture",
     [](qm_printer* p) {
       const Grey g = Fill(100, 1, 0);
       EXPECT_EQ(QM_OK, qm_image(p, g.data(), 100, 1, 100, "fit"));
     },
     [] { return Band(13, 1, Bytes(12, 0xFF) + hex("F0")); }},
    {"fit_to_58_mm_paper",
     [](qm_printer* p) {
       const Grey g = Fill(768, 2, 0);
       EXPECT_EQ(QM_OK, qm_image(p, g.data(), 768, 2, 768, "fit,dither=threshold"));
     },
     [] { return Band(48, 1, Bytes(48, 0xFF)); }, "paper=58"},
    {"aligned_then_back",
     [](qm_printer* p) {
       const Grey g = Fill(8, 1, 0);
       EXPECT_EQ(QM_OK, qm_image(p, g.data(), 8, 1, 8, "align=center"));
       EXPECT_EQ(QM_OK, qm_style(p, "align=right"));
       EXPECT_EQ(QM_OK, qm_image(p, g.data(), 8, 1, 8, "align=right"));
     },
     [] {
       return hex("1B 61 01") + Band(1, 1, hex("FF")) + hex("1B 61 00 1B 61 02") +
              Band(1, 1, hex("FF"));
     }},
    // Refused pictures send nothing.
    {"refused",
     [](qm_printer* p) {
       const Grey wide = Fill(577, 1, 0);
       EXPECT_REFUSED(QM_EINVAL, qm_image(p, wide.data(), 577, 1, 577, nullptr), "576");
       EXPECT_REFUSED(QM_EINVAL, qm_image(p, wide.data(), 577, 1, 577, nullptr), "fit");
       EXPECT_REFUSED(QM_EINVAL, qm_image(p, wide.data(), 8, 1, 8, "width=577"), "width");
       EXPECT_REFUSED(QM_EINVAL, qm_image(p, nullptr, 8, 1, 8, nullptr), "NULL");
       EXPECT_REFUSED(QM_EINVAL, qm_image(p, wide.data(), 0, 1, 8, nullptr), "0 x 1");
       EXPECT_REFUSED(QM_EINVAL, qm_image(p, wide.data(), 8, 0, 8, nullptr), "8 x 0");
       EXPECT_REFUSED(QM_EINVAL, qm_image(p, wide.data(), 8, 1, 7, nullptr), "stride 7");
       EXPECT_REFUSED(QM_EINVAL, qm_image(p, wide.data(), 8, 1, 8, "dither=atkinson"), "dither");
       EXPECT_REFUSED(QM_EINVAL, qm_image(p, wide.data(), 8, 1, 8, "threshold=256"), "threshold");
       EXPECT_REFUSED(QM_EINVAL, qm_image(p, wide.data(), 8, 1, 8, "align=up"), "align");
       EXPECT_REFUSED(QM_EINVAL, qm_image(p, wide.data(), 8, 1, 8, "scale=2"), "scale");
       EXPECT_EQ(QM_OK, qm_cut(p, 0));
     },
     [] { return hex("1D 56 41 00"); }},
    {"refused_wider_than_58_mm_paper",
     [](qm_printer* p) {
       const Grey wide = Fill(385, 1, 0);
       EXPECT_REFUSED(QM_EINVAL, qm_image(p, wide.data(), 385, 1, 385, nullptr), "384");
       EXPECT_EQ(QM_OK, qm_image(p, wide.data(), 384, 1, 385, "dither=threshold"));
     },
     [] { return Band(48, 1, Bytes(48, 0xFF)); }, "paper=58"},

    // --- Stored images: FS q n, then per image xL xH yL yH and its columns ---
    {"store_two_logos",
     [](qm_printer* p) {
       const Grey black = Fill(8, 8, 0), white = Fill(16, 8, 255);
       const qm_picture pictures[] = {{black.data(), 8, 8, 8}, {white.data(), 16, 8, 16}};
       EXPECT_EQ(QM_OK, qm_store_logos(p, pictures, 2, "dither=threshold"));
     },
     [] {
       return hex("1C 71 02 01 00 01 00") + Bytes(8, 0xFF) + hex("02 00 01 00") + Bytes(16, 0);
     }},
    // 10 x 10 dots become 16 x 16, padded with white: column x holds rows
    // 0-7 in its first byte (top bit first), 8-15 in its second.
    {"store_logo_padded_with_white",
     [](qm_printer* p) {
       const Grey black = Fill(10, 10, 0);
       const qm_picture picture = {black.data(), 10, 10, 10};
       EXPECT_EQ(QM_OK, qm_store_logos(p, &picture, 1, nullptr));
     },
     [] {
       Bytes b = hex("1C 71 01 02 00 02 00");
       for (int x = 0; x < 16; ++x) b = b + (x < 10 ? hex("FF C0") : hex("00 00"));
       return b;
     }},
    // Scaled as qm_image scales: 8 x 8 dots to 16 x 16.
    {"store_logo_scaled",
     [](qm_printer* p) {
       const Grey black = Fill(8, 8, 0);
       const qm_picture picture = {black.data(), 8, 8, 8};
       EXPECT_EQ(QM_OK, qm_store_logos(p, &picture, 1, "width=16,dither=threshold"));
     },
     [] { return hex("1C 71 01 02 00 02 00") + Bytes(32, 0xFF); }},
    {"store_logos_refused",
     [](qm_printer* p) {
       const Grey g = Fill(8185, 1, 0);
       const qm_picture too_wide = {g.data(), 8185, 1, 8185};
       const qm_picture too_tall = {g.data(), 1, 2305, 1};
       const qm_picture fine = {g.data(), 8, 1, 8};
       const qm_picture no_pixels = {nullptr, 8, 1, 8};
       EXPECT_REFUSED(QM_ETOOBIG, qm_store_logos(p, &too_wide, 1, nullptr), "8184");
       EXPECT_REFUSED(QM_ETOOBIG, qm_store_logos(p, &too_tall, 1, nullptr), "2304");
       EXPECT_REFUSED(QM_EINVAL, qm_store_logos(p, &fine, 0, nullptr), "0 given");
       EXPECT_REFUSED(QM_EINVAL, qm_store_logos(p, &fine, 256, nullptr), "255");
       EXPECT_REFUSED(QM_EINVAL, qm_store_logos(p, nullptr, 1, nullptr), "1 to 255");
       EXPECT_REFUSED(QM_EINVAL, qm_store_logos(p, &no_pixels, 1, nullptr), "NULL");
       EXPECT_REFUSED(QM_EINVAL, qm_store_logos(p, &fine, 1, "align=center"), "align");
       EXPECT_REFUSED(QM_EINVAL, qm_store_logos(p, &fine, 1, "mode=quadruple"), "mode");
       EXPECT_EQ(QM_OK, qm_logo(p, 1, nullptr));
     },
     [] { return hex("1C 70 01 00"); }},
};

class Pictures : public PrinterTable<Picture> {};

TEST_P(Pictures, SendsExactlyTheseBytes) {
  ASSERT_NO_FATAL_FAILURE(Open(Case().options));
  Case().calls(printer());
  const Bytes want = Case().expected();
  EXPECT_EQ(to_hex(want), to_hex(Received(want.size())));
}

INSTANTIATE_TEST_SUITE_P(All, Pictures, OnEveryKind(kPictures), KindCaseName);

// --- Dither modes: each keeps the grey's share of black ------------------------

// The black dots of one GS v 0 band; -1 when the bytes are no single band.
long BlackDots(const Bytes& b, int width, int height) {
  const int row_bytes = (width + 7) / 8;
  if (b.size() != 8 + static_cast<size_t>(row_bytes * height)) return -1;
  if (b[4] + b[5] * 256 != row_bytes || b[6] + b[7] * 256 != height) return -1;
  long n = 0;
  for (size_t i = 8; i < b.size(); ++i) n += __builtin_popcount(b[i]);
  return n;
}

struct Dither {
  const char* name;
  const char* options;
  unsigned char grey;
  double black;  // the share of black dots expected
  double within;
};
void PrintTo(const Dither& c, std::ostream* os) { *os << c.name; }

const Dither kDithers[] = {
    {"floyd_by_default_quarter", "", 192, 0.25, 0.03},
    {"floyd_half", "dither=floyd", 128, 0.50, 0.03},
    {"floyd_three_quarters", "dither=floyd", 64, 0.75, 0.03},
    {"floyd_black", "dither=floyd", 0, 1.0, 0.0},
    {"floyd_white", "dither=floyd", 255, 0.0, 0.0},
    {"ordered_quarter", "dither=ordered", 192, 0.25, 0.0},
    {"ordered_three_quarters", "dither=ordered", 64, 0.75, 0.0},
    {"ordered_white", "dither=ordered", 255, 0.0, 0.0},
    {"threshold_below", "dither=threshold", 127, 1.0, 0.0},
    {"threshold_at", "dither=threshold", 128, 0.0, 0.0},
};

class Dithers : public PrinterTable<Dither> {};

TEST_P(Dithers, KeepTheGreysShareOfBlack) {
  constexpr int kSide = 64;
  ASSERT_NO_FATAL_FAILURE(Open());
  const Grey g = Fill(kSide, kSide, Case().grey);
  ASSERT_EQ(QM_OK, qm_image(printer(), g.data(), kSide, kSide, kSide, Case().options)) << Error();
  const long black = BlackDots(Received(8 + kSide * kSide / 8), kSide, kSide);
  ASSERT_GE(black, 0) << "not one band of " << kSide << " x " << kSide;
  EXPECT_NEAR(Case().black, static_cast<double>(black) / (kSide * kSide), Case().within);
}

INSTANTIATE_TEST_SUITE_P(All, Dithers, OnEveryKind(kDithers), KindCaseName);

// Floyd-Steinberg spreads the error: a grey ramp keeps its shade from dark to
// light, where a threshold cuts it in two.
class Ramp : public OnPrinter {};

TEST_P(Ramp, FloydSteinbergKeepsItsShade) {
  constexpr int kWidth = 256, kHeight = 32;
  ASSERT_NO_FATAL_FAILURE(Open());
  Grey g(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x)
      g[static_cast<size_t>(y * kWidth + x)] = static_cast<unsigned char>(x);
  }
  ASSERT_EQ(QM_OK, qm_image(printer(), g.data(), kWidth, kHeight, kWidth, nullptr)) << Error();
  const Bytes b = Received(8 + kWidth / 8 * kHeight);
  ASSERT_EQ(8u + kWidth / 8 * kHeight, b.size());
  // Black in each quarter of the width: about 7/8, 5/8, 3/8, 1/8.
  for (int q = 0; q < 4; ++q) {
    long black = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int xb = q * 8; xb < q * 8 + 8; ++xb) {
        black += __builtin_popcount(b[8 + static_cast<size_t>(y * kWidth / 8 + xb)]);
      }
    }
    const double share = static_cast<double>(black) / (64 * kHeight);
    EXPECT_NEAR(1.0 - (q * 2 + 1) / 8.0, share, 0.05) << "quarter " << q;
  }
}

// --- Bands ----------------------------------------------------------------------

struct BandCase {
  const char* name;
  const char* options;
  int width, height;
  int max_rows;  // the profile's tallest band
};
void PrintTo(const BandCase& c, std::ostream* os) { *os << c.name; }

const BandCase kBandCases[] = {
    {"profile_0_tall", "", 8, 600, 256},
    {"profile_3_tall", "profile=3", 8, 600, 128},
    {"profile_1_full_width", "profile=1", 576, 1000, 256},
    {"model_rq12f_over_serial_or_file", "model=RQ12-F", 16, 300, 0},  // 128 on serial and file
    {"exactly_one_band", "", 8, 256, 256},
};

class Bands : public PrinterTable<BandCase> {};

TEST_P(Bands, NoBandTallerThanTheProfiles) {
  const BandCase& c = Case();
  ASSERT_NO_FATAL_FAILURE(Open(c.options));
  // The model's profile depends on the kind of connection: profile 3 on a
  // line or a file (128 rows a band), 1 over TCP and memory (256).
  const int max_rows =
      c.max_rows != 0 ? c.max_rows : (kind() == Kind::kSerial || kind() == Kind::kFile ? 128 : 256);
  const Grey g = Fill(c.width, c.height, 0);
  ASSERT_EQ(QM_OK, qm_image(printer(), g.data(), c.width, c.height, c.width, "dither=threshold"))
      << Error();
  const int row_bytes = (c.width + 7) / 8;
  const int bands = (c.height + max_rows - 1) / max_rows;
  const size_t total = static_cast<size_t>(bands) * 8 + static_cast<size_t>(row_bytes * c.height);
  const Bytes b = Received(total, milliseconds(10000));
  ASSERT_EQ(total, b.size());
  int rows = 0, seen = 0;
  for (size_t at = 0; at < b.size();) {
    ASSERT_EQ("1D 76 30 00", to_hex(Bytes(b.begin() + static_cast<long>(at),
                                          b.begin() + static_cast<long>(at + 4))))
        << "no band at byte " << at;
    EXPECT_EQ(row_bytes, b[at + 4] + b[at + 5] * 256);
    const int band = b[at + 6] + b[at + 7] * 256;
    EXPECT_GE(band, 1);
    EXPECT_LE(band, max_rows) << "band " << seen;
    // Every band but the last is as tall as the profile lets it be.
    if (rows + band < c.height) {
      EXPECT_EQ(max_rows, band) << "band " << seen;
    }
    at += 8 + static_cast<size_t>(row_bytes * band);
    rows += band;
    ++seen;
  }
  EXPECT_EQ(c.height, rows);
  EXPECT_EQ(bands, seen);
}

INSTANTIATE_TEST_SUITE_P(All, Bands, OnEveryKind(kBandCases), KindCaseName);

INSTANTIATE_TEST_SUITE_P(All, Ramp, OnEveryKind(), KindCaseName);

// The threshold's dots, pixel for pixel, whatever the width (whole bytes of
// pixels and the rest) and the threshold, pixels on either side of it.
TEST(Threshold, EveryPixelBelowTheThresholdIsBlack) {
  const int thresholds[] = {0, 1, 2, 64, 127, 128, 129, 200, 254, 255};
  const int widths[] = {1, 7, 8, 9, 15, 16, 17, 23, 64, 571, 576};
  constexpr int kHeight = 3;
  unsigned seed = 12345;
  for (const int t : thresholds) {
    for (const int w : widths) {
      Grey g(static_cast<size_t>(w * kHeight));
      for (size_t i = 0; i < g.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        const int pick = static_cast<int>((seed >> 16) % 8);
        // Half of them next to the threshold, the rest anywhere.
        const int v = pick < 4 ? t - 2 + pick : static_cast<int>((seed >> 8) & 0xFF);
        g[i] = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
      const int row_bytes = (w + 7) / 8;
      Bytes bits(static_cast<size_t>(row_bytes * kHeight), 0);
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < w; ++x) {
          if (g[static_cast<size_t>(y * w + x)] < t)
            bits[static_cast<size_t>(y * row_bytes + x / 8)] |=
                static_cast<uint8_t>(0x80 >> (x % 8));
        }
      }
      qm_printer* p = nullptr;
      ASSERT_EQ(QM_OK, qm_open(&p, "memory:", "paper=80"));
      const std::string options = "dither=threshold,threshold=" + std::to_string(t);
      ASSERT_EQ(QM_OK, qm_image(p, g.data(), w, kHeight, w, options.c_str())) << qm_error(p);
      size_t n = 0;
      const unsigned char* got = qm_memory(p, &n);
      EXPECT_EQ(to_hex(Band(row_bytes, kHeight, bits)), to_hex(Bytes(got, got + n)))
          << "threshold " << t << ", width " << w;
      qm_close(p);
    }
  }
}

}  // namespace
}  // namespace qmtest
