// Barcodes, PDF417 and DataMatrix drawn by the library as raster pictures
// where the printer database's model has no command for them: the bytes hold
// GS v 0 and no symbol command, and the picture reads back (zxing) to the
// same data, from the bytes themselves and from the virtual printer playing
// the model.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "harness.h"
#include "memory_printer.h"
#include "quillmar_printer.h"

namespace {

using Bytes = std::vector<uint8_t>;

using Memory = qtest::MemoryPrinter;

bool contains(const Bytes& b, std::initializer_list<uint8_t> seq) {
  const Bytes s(seq);
  return std::search(b.begin(), b.end(), s.begin(), s.end()) != b.end();
}

// The GS v 0 bands of `b` stacked into one picture's luminance (255 white),
// with a white margin all round; false if the bands disagree on the width.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> lum;
};
bool picture_of(const Bytes& b, Picture* pic) {
  constexpr int kMargin = 24;
  int row_bytes = -1;
  std::vector<std::vector<bool>> rows;
  for (size_t i = 0; i + 8 <= b.size();) {
    if (b[i] != 0x1D || b[i + 1] != 0x76 || b[i + 2] != 0x30) {
      ++i;
      continue;
    }
    const int xb = b[i + 4] | b[i + 5] << 8, h = b[i + 6] | b[i + 7] << 8;
    if (row_bytes != -1 && xb != row_bytes) return false;
    row_bytes = xb;
    i += 8;
    if (i + static_cast<size_t>(xb) * static_cast<size_t>(h) > b.size()) return false;
    for (int y = 0; y < h; ++y, i += static_cast<size_t>(xb)) {
      std::vector<bool> row(static_cast<size_t>(xb) * 8);
      for (int x = 0; x < xb * 8; ++x)
        row[static_cast<size_t>(x)] = (b[i + x / 8] >> (7 - x % 8)) & 1;
      rows.push_back(row);
    }
  }
  if (rows.empty()) return false;
  pic->width = row_bytes * 8 + 2 * kMargin;
  pic->height = static_cast<int>(rows.size()) + 2 * kMargin;
  pic->lum.assign(static_cast<size_t>(pic->width) * static_cast<size_t>(pic->height), 255);
  for (size_t y = 0; y < rows.size(); ++y) {
    for (size_t x = 0; x < rows[y].size(); ++x) {
      if (rows[y][x]) {
        pic->lum[(y + kMargin) * static_cast<size_t>(pic->width) + x + kMargin] = 0;
      }
    }
  }
  return true;
}

struct Drawn {
  const char* name;
  int (*call)(qm_printer*, const std::string& data, const char* options);
  const char* data;  // as the call takes it
  const char* options;
  const char* format;  // zxing's name
  const char* reads;   // what the symbol reads back as
};

int barcode(const char* symbology, qm_printer* p, const std::string& d, const char* o) {
  return qm_barcode_data(p, symbology, d.data(), d.size(), o);
}

const Drawn kDrawn[] = {
    {"ean13",
     [](qm_printer* p, const std::string& d, const char* o) { return barcode("ean13", p, d, o); },
     "4006381333931", nullptr, "EAN13", "4006381333931"},
    {"ean13_check_digit_added",
     [](qm_printer* p, const std::string& d, const char* o) { return barcode("EAN-13", p, d, o); },
     "400638133393", "hri=none,width=2", "EAN13", "4006381333931"},
    {"ean8",
     [](qm_printer* p, const std::string& d, const char* o) { return barcode("ean8", p, d, o); },
     "9638507", "hri=above", "EAN8", "96385074"},
    {"upca",
     [](qm_printer* p, const std::string& d, const char* o) { return barcode("upc-a", p, d, o); },
     "03600029145", "hri=both", "UPCA", "036000291452"},
    {"code128_set_b",
     [](qm_printer* p, const std::string& d, const char* o) { return barcode("code128", p, d, o); },
     "{BQuill {{x}", "height=60,width=2", "Code128", "Quill {x}"},
    {"code128_plain",
     [](qm_printer* p, const std::string& d, const char* o) { return barcode("code128", p, d, o); },
     "Receipt 42", "width=2", "Code128", "Receipt 42"},
    // Set C: one byte a pair of digits; then set A.
    {"code128_set_c",
     [](qm_printer* p, const std::string& d, const char* o) { return barcode("code128", p, d, o); },
     "{C\x0c\x22\x38{AAB", nullptr, "Code128", "123456AB"},
    {"code39",
     [](qm_printer* p, const std::string& d, const char* o) { return barcode("code39", p, d, o); },
     "QUILL-39", "width=2", "Code39", "QUILL-39"},
    // zint takes Code 39 without the '*' start and stop GS k may be given,
    // and Codabar's start and stop in capitals.
    {"code39_stars",
     [](qm_printer* p, const std::string& d, const char* o) { return barcode("code39", p, d, o); },
     "*AB12*", "width=2", "Code39", "AB12"},
    {"codabar",
     [](qm_printer* p, const std::string& d, const char* o) { return barcode("codabar", p, d, o); },
     "a40156b", "width=2", "Codabar", "40156"},
    {"upce",
     [](qm_printer* p, const std::string& d, const char* o) { return barcode("upc-e", p, d, o); },
     "0123456", nullptr, "UPCE", "01234565"},
    {"itf",
     [](qm_printer* p, const std::string& d, const char* o) { return barcode("itf", p, d, o); },
     "12345678", nullptr, "ITF", "12345678"},
    {"code93",
     [](qm_printer* p, const std::string& d, const char* o) { return barcode("code93", p, d, o); },
     "CODE93", "width=2", "Code93", "CODE93"},
    {"pdf417",
     [](qm_printer* p, const std::string& d, const char* o) {
       return qm_pdf417(p, d.data(), d.size(), o);
     },
     "Quillmar PDF417: receipt 0042", nullptr, "PDF417", "Quillmar PDF417: receipt 0042"},
    {"pdf417_options",
     [](qm_printer* p, const std::string& d, const char* o) {
       return qm_pdf417(p, d.data(), d.size(), o);
     },
     "columns and level", "columns=2,level=5,ratio=4,align=center", "PDF417", "columns and level"},
    {"datamatrix",
     [](qm_printer* p, const std::string& d, const char* o) {
       return qm_datamatrix(p, d.data(), d.size(), o);
     },
     "DataMatrix on the receipt", nullptr, "DataMatrix", "DataMatrix on the receipt"},
    {"datamatrix_rectangle",
     [](qm_printer* p, const std::string& d, const char* o) {
       return qm_datamatrix(p, d.data(), d.size(), o);
     },
     "DM 16x36", "height=16,width=36,size=4", "DataMatrix", "DM 16x36"},
};

TEST(DrawnSymbols, ReadBackFromTheBytesWithNoSymbolCommand) {
  Memory m("model=NT-5890K");
  for (const Drawn& c : kDrawn) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(QM_OK, c.call(m.p, c.data, c.options)) << qm_error(m.p);
    const Bytes b = m.take();
    EXPECT_FALSE(contains(b, {0x1D, 0x6B})) << "GS k sent";
    EXPECT_FALSE(contains(b, {0x1B, 0x5A})) << "ESC Z sent";
    Picture pic;
    ASSERT_TRUE(picture_of(b, &pic));
    EXPECT_LE(pic.width - 48, 384);
    EXPECT_EQ(std::vector<std::string>{c.reads},
              vptest::decode_luminance(pic.lum, pic.width, pic.height, c.format));
  }
}

// The text's place: above and below add the same rows, both twice as many.
TEST(DrawnSymbols, HumanReadableTextGoesWhereHriSays) {
  Memory m("model=NT-5890K");
  int rows[4] = {};
  const char* places[] = {"hri=none", "hri=above", "hri=below", "hri=both"};
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(QM_OK, qm_barcode(m.p, "code128", "{B12AB", places[i])) << qm_error(m.p);
    Picture pic;
    ASSERT_TRUE(picture_of(m.take(), &pic));
    rows[i] = pic.height - 48;
  }
  EXPECT_EQ(80, rows[0]);  // height= is the bars' height, 80 by default
  EXPECT_GT(rows[1], rows[0]);
  EXPECT_EQ(rows[1], rows[2]);
  EXPECT_EQ(rows[3] - rows[0], 2 * (rows[1] - rows[0]));
}

TEST(DrawnSymbols, RefusedWithTheReason) {
  struct {
    const char* name;
    const char* model;
    int (*call)(qm_printer*);
    int rc;
    const char* says;
  } const cases[] = {
      // Neither the command nor raster pictures.
      {"barcode", "TM-U220",
       [](qm_printer* p) { return qm_barcode(p, "ean13", "4006381333931", nullptr); },
       QM_ENOSUPPORT, "neither a barcode command (GS k) nor raster"},
      {"pdf417", "TM-U220", [](qm_printer* p) { return qm_pdf417(p, "ABC", 3, nullptr); },
       QM_ENOSUPPORT, "neither a PDF417 command nor raster"},
      {"datamatrix", "TM-U220", [](qm_printer* p) { return qm_datamatrix(p, "ABC", 3, nullptr); },
       QM_ENOSUPPORT, "neither a DataMatrix command nor raster"},
      // The data checks hold for the drawn symbol too.
      {"check_digit", "NT-5890K",
       [](qm_printer* p) { return qm_barcode(p, "ean13", "4006381333932", nullptr); }, QM_EINVAL,
       "check digit"},
      // Wider than the 384 dots of 58 mm paper.
      {"too_wide", "NT-5890K",
       [](qm_printer* p) {
         return qm_barcode(p, "code128", "{BQUILLMAR-WIDE-CODE-128", "width=6");
       },
       QM_EINVAL, "the paper holds 384"},
      {"pdf417_too_wide", "NT-5890K",
       [](qm_printer* p) { return qm_pdf417(p, "ABC", 3, "columns=30"); }, QM_EINVAL,
       "the paper holds 384"},
      // Function characters have no drawn form.
      {"fnc", "NT-5890K", [](qm_printer* p) { return qm_barcode(p, "code128", "{B{1AB", nullptr); },
       QM_EINVAL, "{1"},
      {"datamatrix_size", "NT-5890K",
       [](qm_printer* p) { return qm_datamatrix(p, "ABC", 3, "height=11,width=11"); }, QM_EINVAL,
       "11 rows"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Memory m("model=" + std::string(c.model));
    EXPECT_EQ(c.rc, c.call(m.p));
    EXPECT_NE(std::string::npos, std::string(qm_error(m.p)).find(c.says)) << qm_error(m.p);
    EXPECT_TRUE(m.take().empty());
  }
}

// The same symbols printed on the virtual printer playing the model: every
// one reads back from its picture of the receipt.
TEST(DrawnSymbols, ReadBackFromTheVirtualPrinter) {
  std::string ip;
  auto vp = vptest::start_tcp({"--model", "NT-5890K"}, &ip);
  ASSERT_TRUE(vp);
  // One receipt of the linear codes and PDF417, one of the DataMatrix.
  for (int receipt = 0; receipt < 2; ++receipt) {
    SCOPED_TRACE(receipt);
    qm_printer* p = nullptr;
    ASSERT_EQ(QM_OK, qm_open(&p, ("tcp:" + ip).c_str(), "model=NT-5890K")) << qm_error(nullptr);
    ASSERT_EQ(QM_OK, qm_begin(p));
    if (receipt == 0) {
      EXPECT_EQ(QM_OK, qm_barcode(p, "ean13", "4006381333931", "align=center")) << qm_error(p);
      EXPECT_EQ(QM_OK, qm_text(p, "\n"));
      EXPECT_EQ(QM_OK, qm_barcode(p, "code128", "{BQuillmar-128", "width=2")) << qm_error(p);
      EXPECT_EQ(QM_OK, qm_text(p, "\n"));
      EXPECT_EQ(QM_OK, qm_pdf417(p, "PDF417 on the receipt", 21, nullptr)) << qm_error(p);
    } else {
      EXPECT_EQ(QM_OK, qm_text(p, "DataMatrix:\n"));
      EXPECT_EQ(QM_OK, qm_datamatrix(p, "DataMatrix on the receipt", 25, "align=center"))
          << qm_error(p);
    }
    EXPECT_EQ(QM_OK, qm_text(p, "\n\n"));
    EXPECT_EQ(QM_OK, qm_end(p, 1)) << qm_error(p);
    qm_close(p);  // no cutter: the job ends with the connection
    vptest::JobFiles job;
    ASSERT_TRUE(vp->next_job(&job));
    if (receipt == 0) {
      EXPECT_EQ(std::vector<std::string>{"4006381333931"}, vptest::decode(job.png, "EAN13"));
      EXPECT_EQ(std::vector<std::string>{"Quillmar-128"}, vptest::decode(job.png, "Code128"));
      EXPECT_EQ(std::vector<std::string>{"PDF417 on the receipt"},
                vptest::decode(job.png, "PDF417"));
      vptest::keep_picture(job.png, "drawn-barcodes");
    } else {
      EXPECT_EQ(std::vector<std::string>{"DataMatrix on the receipt"},
                vptest::decode(job.png, "DataMatrix"));
      vptest::keep_picture(job.png, "drawn-datamatrix");
    }
  }
}

}  // namespace
