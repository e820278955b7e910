// qm_text on a memory: printer: the table in force kept across calls and
// forgotten at ESC @, the text= option, drawn runs at the width in force,
// and a text larger than a job refused whole.
#include <gtest/gtest.h>

#include <string>

#include "bytes.h"
#include "memory_printer.h"
#include "quillmar_printer.h"

namespace {

using qtest::Bytes;
using qtest::hex;
using qtest::text_bytes;
using qtest::to_hex;
using qtest::operator+;

using Memory = qtest::MemoryPrinter;

Bytes esc_t(int n) { return {0x1B, 't', static_cast<uint8_t>(n)}; }

// Bit image columns (ESC * 33) in the bytes.
size_t band_columns(const Bytes& b) {
  size_t columns = 0;
  for (size_t i = 0; i + 4 < b.size(); ++i) {
    if (b[i] == 0x1B && b[i + 1] == '*' && b[i + 2] == 33) {
      const size_t n = b[i + 3] | (b[i + 4] << 8);
      columns += n;
      i += 4 + 3 * n;
    }
  }
  return columns;
}

TEST(QmText, TableKeptAcrossCallsAndForgottenAtReset) {
  Memory m;
  m.take();
  ASSERT_EQ(qm_text(m.p, "Recebido de Łukasz, obrigado pela atenção"), 0);
  EXPECT_EQ(to_hex(m.take()), to_hex(esc_t(45) + text_bytes("Recebido de ") + hex("A3") +
                                     text_bytes("ukasz, obrigado pela aten") + hex("E7") +
                                     esc_t(16) + hex("E3") + text_bytes("o")));
  ASSERT_EQ(qm_text(m.p, " à vista\n"), 0);
  EXPECT_EQ(to_hex(m.take()), to_hex(text_bytes(" \xE0 vista\n")));
  ASSERT_EQ(qm_style(m.p, "reset"), 0);
  m.take();
  ASSERT_EQ(qm_text(m.p, "é"), 0);
  EXPECT_EQ(to_hex(m.take()), to_hex(esc_t(16) + hex("E9")));
}

TEST(QmText, DrawingOption) {
  {
    Memory m("text=printer-only");
    m.take();
    ASSERT_EQ(qm_text(m.p, "ok สวัสดี"), 0);  // succeeds: the reason is a remark
    EXPECT_NE(std::string(qm_error(m.p)).find("U+0E2A and 5 more printed as \"?\""),
              std::string::npos)
        << qm_error(m.p);
    EXPECT_EQ(to_hex(m.take()), to_hex(text_bytes("ok ??????")));
    ASSERT_EQ(qm_text(m.p, "ok"), 0);
    EXPECT_STREQ(qm_error(m.p), "");
  }
  Memory m("text=draw");
  m.take();
  ASSERT_EQ(qm_text(m.p, "Total"), 0);
  const size_t narrow = band_columns(m.take());
  EXPECT_GT(narrow, 20u);
  ASSERT_EQ(qm_style(m.p, "width=2"), 0);
  m.take();
  ASSERT_EQ(qm_text(m.p, "Total"), 0);
  EXPECT_EQ(band_columns(m.take()), 2 * narrow);
}

// The double-byte= option gives a printer the mode its profile lacks:
// Chinese in GB18030 after FS &, Japanese in Shift_JIS after FS C 1 and FS &.
TEST(QmText, DoubleByteOption) {
  {
    Memory m("double-byte=gb18030");
    EXPECT_EQ(0, qm_text(m.p, "中文"));
    EXPECT_EQ("1C 26 D6 D0 CE C4", to_hex(m.take()));
  }
  {
    Memory m("double-byte=shift_jis");
    EXPECT_EQ(0, qm_text(m.p, "日本"));
    EXPECT_EQ("1C 43 01 1C 26 93 FA 96 7B", to_hex(m.take()));
  }
  qm_printer* p = nullptr;
  EXPECT_EQ(QM_EINVAL, qm_open(&p, "memory:", "double-byte=latin1"));
  EXPECT_NE(std::string(qm_error(nullptr)).find("double-byte=latin1"), std::string::npos);
}

TEST(QmText, LargerThanAJobRefusedWhole) {
  Memory m;
  m.take();
  const std::string big(QM_JOB_MAX + 1, 'x');
  EXPECT_EQ(qm_text(m.p, big.c_str()), QM_ETOOBIG);
  EXPECT_NE(std::string(qm_error(m.p)).find(std::to_string(QM_JOB_MAX)), std::string::npos);
  EXPECT_TRUE(m.take().empty());
  // Within a job: drawn text that grows past what the job holds.
  std::string thai;
  while (thai.size() < 600000) thai += "สวัสดีครับ ";
  ASSERT_EQ(qm_begin(m.p), 0);
  EXPECT_EQ(qm_text(m.p, thai.c_str()), QM_ETOOBIG);
  EXPECT_NE(std::string(qm_error(m.p)).find(std::to_string(QM_JOB_MAX)), std::string::npos);
  qm_end(m.p, 0);
  EXPECT_TRUE(m.take().empty());
}

}  // namespace
