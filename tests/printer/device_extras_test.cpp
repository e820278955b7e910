// The print density and the buzzer: their bytes where the printer has them,
// QM_ENOSUPPORT with the reason (nothing sent) where its model lacks them.
#include <gtest/gtest.h>

#include <string>

#include "quillmar_printer.h"

namespace {

struct ExtraCase {
  const char* name;
  const char* options;  // qm_open's
  int (*call)(qm_printer*);
  int result;
  std::string bytes;  // what the printer gets
};

class Extras : public ::testing::TestWithParam<ExtraCase> {};

TEST_P(Extras, SendTheCommandOrRefuseWithTheReason) {
  const ExtraCase& c = GetParam();
  qm_printer* p = nullptr;
  ASSERT_EQ(qm_open(&p, "memory:", c.options), QM_OK) << qm_error(nullptr);
  EXPECT_EQ(c.call(p), c.result) << qm_error(p);
  size_t n = 0;
  const unsigned char* b = qm_memory(p, &n);
  EXPECT_EQ(b == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(b), n),
            c.bytes);
  const std::string why = qm_error(p);
  if (c.result == QM_ENOSUPPORT) {
    EXPECT_NE(why.find(std::string("model ")), std::string::npos) << why;
    EXPECT_NE(why.find("has no"), std::string::npos) << why;
  }
  qm_close(p);
}

const std::string kDensity = "\x1d(K\x02";
const std::string kDensityFn = std::string("\x00\x31", 2);

const ExtraCase kExtras[] = {
    {"density_darker", "", [](qm_printer* p) { return qm_density(p, 3); }, QM_OK,
     kDensity + kDensityFn + "\x03"},
    {"density_standard", "", [](qm_printer* p) { return qm_density(p, 0); }, QM_OK,
     kDensity + kDensityFn + std::string(1, '\0')},
    {"density_lighter", "", [](qm_printer* p) { return qm_density(p, -5); }, QM_OK,
     kDensity + kDensityFn + "\xfb"},
    {"density_epson_thermal", "model=TM-T88V", [](qm_printer* p) { return qm_density(p, -1); },
     QM_OK, kDensity + kDensityFn + "\xff"},
    {"density_generic_model", "model=default", [](qm_printer* p) { return qm_density(p, 2); },
     QM_OK, kDensity + kDensityFn + "\x02"},
    {"density_epson_impact", "model=TM-U220", [](qm_printer* p) { return qm_density(p, 1); },
     QM_ENOSUPPORT, ""},
    {"density_star", "model=TSP600", [](qm_printer* p) { return qm_density(p, 1); }, QM_ENOSUPPORT,
     ""},
    {"density_too_dark", "", [](qm_printer* p) { return qm_density(p, 6); }, QM_EINVAL, ""},
    {"density_too_light", "", [](qm_printer* p) { return qm_density(p, -6); }, QM_EINVAL, ""},
    {"buzzer", "", [](qm_printer* p) { return qm_buzzer(p, 2, 4); }, QM_OK, "\033B\x02\x04"},
    {"buzzer_longest", "profile=2", [](qm_printer* p) { return qm_buzzer(p, 9, 9); }, QM_OK,
     "\033B\x09\x09"},
    {"buzzer_generic_model", "model=safe", [](qm_printer* p) { return qm_buzzer(p, 1, 1); }, QM_OK,
     "\033B\x01\x01"},
    {"buzzer_epson", "model=TM-T20II", [](qm_printer* p) { return qm_buzzer(p, 2, 4); },
     QM_ENOSUPPORT, ""},
    {"buzzer_no_times", "", [](qm_printer* p) { return qm_buzzer(p, 0, 4); }, QM_EINVAL, ""},
    {"buzzer_too_long", "", [](qm_printer* p) { return qm_buzzer(p, 2, 10); }, QM_EINVAL, ""},
};
INSTANTIATE_TEST_SUITE_P(All, Extras, ::testing::ValuesIn(kExtras),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Extras, ARefusalInsideAJobRefusesTheJob) {
  qm_printer* p = nullptr;
  ASSERT_EQ(qm_open(&p, "memory:", "model=TSP600"), QM_OK);
  ASSERT_EQ(qm_begin(p), QM_OK);
  ASSERT_EQ(qm_text(p, "x\n"), QM_OK);
  EXPECT_EQ(qm_buzzer(p, 1, 1), QM_ENOSUPPORT);
  EXPECT_EQ(qm_end(p, 0), QM_ENOSUPPORT);
  size_t n = 1;
  qm_memory(p, &n);
  EXPECT_EQ(n, 0u);
  qm_close(p);
  EXPECT_EQ(qm_density(nullptr, 0), QM_ENOTOPEN);
  EXPECT_EQ(qm_buzzer(nullptr, 1, 1), QM_ENOTOPEN);
}

TEST(QrPicture, DrawnAsARasterPictureEvenWhereTheModelHasAQrCommand) {
  qm_printer* p = nullptr;
  ASSERT_EQ(qm_open(&p, "memory:", "model=TM-T88V"), QM_OK);
  ASSERT_EQ(qm_style(p, "reset"), QM_OK);
  qm_memory_clear(p);
  ASSERT_EQ(qm_qr_picture(p, "https://example.com", 19, 1, 4, QM_ALIGN_CENTER), QM_OK)
      << qm_error(p);
  size_t n = 0;
  const unsigned char* b = qm_memory(p, &n);
  const std::string got(reinterpret_cast<const char*>(b), n);
  // ESC a 1, GS v 0 bands, ESC a 0; no GS ( k.
  EXPECT_EQ(got.substr(0, 6), std::string("\033a\x01\x1dv0", 6));
  EXPECT_EQ(got.substr(got.size() - 3), std::string("\033a\x00", 3));
  EXPECT_EQ(got.find("\x1d(k"), std::string::npos);
  // A square code: as many rows as its row bytes hold dots, whole modules.
  const int row_bytes =
      static_cast<unsigned char>(got[7]) | (static_cast<unsigned char>(got[8]) << 8);
  EXPECT_GT(row_bytes, 0);

  qm_memory_clear(p);
  EXPECT_EQ(qm_qr_picture(p, nullptr, 1, 1, 4, -1), QM_EINVAL);
  EXPECT_EQ(qm_qr_picture(p, "x", 0, 1, 4, -1), QM_EINVAL);
  EXPECT_EQ(qm_qr_picture(p, "x", 1, 4, 4, -1), QM_EINVAL);
  EXPECT_EQ(qm_qr_picture(p, "x", 1, 1, 17, -1), QM_EINVAL);
  EXPECT_EQ(qm_qr_picture(p, "x", 1, 1, 4, 3), QM_EINVAL);
  // At module size 16 a long text makes a code wider than the paper.
  const std::string long_text(1000, 'a');
  EXPECT_EQ(qm_qr_picture(p, long_text.c_str(), long_text.size(), 3, 16, -1), QM_EINVAL);
  EXPECT_NE(std::string(qm_error(p)).find("the paper holds 512"), std::string::npos) << qm_error(p);
  qm_memory(p, &n);
  EXPECT_EQ(n, 0u);
  qm_close(p);

  ASSERT_EQ(qm_open(&p, "memory:", "model=TM-U220"), QM_OK);
  EXPECT_EQ(qm_qr_picture(p, "x", 1, 1, 4, -1), QM_ENOSUPPORT);
  qm_close(p);
}

}  // namespace
