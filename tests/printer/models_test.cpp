// The printer database's models through model=: each model's code tables by
// its own ESC t numbers, its paper and columns, a cut refused where there is
// no cutter, a QR code drawn where there is no QR command, names in any
// case, and the facts qm_model_facts_at gives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bytes.h"
#include "quillmar_printer.h"

namespace {

using qtest::Bytes;
using qtest::hex;
using qtest::to_hex;

struct Opened {
  qm_printer* p = nullptr;
  explicit Opened(const std::string& options) {
    EXPECT_EQ(QM_OK, qm_open(&p, "memory:", options.c_str())) << options;
  }
  ~Opened() { qm_close(p); }
  Bytes sent() const {
    size_t n = 0;
    const unsigned char* b = qm_memory(p, &n);
    return Bytes(b, b + n);
  }
};

// Text in each model's numbering: the same letters, the model's own ESC t.
struct TextCase {
  const char* model;
  const char* text;
  const char* bytes;  // what the printer receives
};
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.model; }

const TextCase kTexts[] = {
    // Windows-1252 is 16 on Epson's numbering, 6 on the Munbyn's, 11 on the
    // Yuhengda's, 32 on Star's in ESC/POS mode, 8 on the Wincor Nixdorf's;
    // where a model has it twice (the Netum: 16 and 71), the first.
    {"TM-T88V", "café", "1B 74 10 63 61 66 E9"},
    {"ITPP047", "café", "1B 74 06 63 61 66 E9"},
    {"YHD-8390", "café", "1B 74 0B 63 61 66 E9"},
    {"NT-5890K", "café", "1B 74 10 63 61 66 E9"},
    {"TSP600", "café", "1B 74 20 63 61 66 E9"},
    {"TH230", "café", "1B 74 08 63 61 66 E9"},
    // Cyrillic: Windows-1251 at 46 (Epson TM-T20II), at 6 (TM-T88III).
    {"TM-T20II", "Дом", "1B 74 2E C4 EE EC"},
    {"TM-T88III", "Дом", "1B 74 06 C4 EE EC"},
    // A model with PC437 alone prints what PC437 holds, "?" for the rest.
    {"TM-U220", "é€", "1B 74 00 82 3F"},
};

class ModelTexts : public testing::TestWithParam<TextCase> {};

TEST_P(ModelTexts, SelectTheModelsOwnTableNumber) {
  const TextCase& c = GetParam();
  Opened o("model=" + std::string(c.model) + ",text=printer-only");
  ASSERT_EQ(QM_OK, qm_text(o.p, c.text));
  EXPECT_EQ(c.bytes, to_hex(o.sent()));
}

INSTANTIATE_TEST_SUITE_P(All, ModelTexts, testing::ValuesIn(kTexts),
                         [](const testing::TestParamInfo<TextCase>& i) {
                           std::string n = i.param.model;
                           for (char& ch : n) {
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return n;
                         });

TEST(Models, PaperAndColumnsAreTheModels) {
  struct {
    const char* options;
    int dots, a, b;
  } const cases[] = {
      {"model=TM-T88V", 512, 42, 56},
      {"model=NT-5890K", 384, 32, 42},
      {"model=TSP800", 833, 42, 56},
      {"model=ZJ-5870", 384, 32, 32},     // one font: font B in font A's columns
      {"model=NT-80-V-UL", 576, 48, 64},  // the database's 12 and 9 read as dots a character
      {"model=SP2000", 576, 42, 56},      // no width in the database: 80 mm
      {"model=TM-T88V,paper=58", 384, 32, 42},
      {"model=NT-5890K,paper=80", 576, 48, 64},
  };
  for (const auto& c : cases) {
    Opened o(c.options);
    int dots = 0, a = 0, b = 0;
    ASSERT_EQ(QM_OK, qm_paper(o.p, &dots, &a, &b));
    EXPECT_EQ(c.dots, dots) << c.options;
    EXPECT_EQ(c.a, a) << c.options;
    EXPECT_EQ(c.b, b) << c.options;
  }
}

TEST(Models, NamesMatchInAnyCase) {
  for (const char* name : {"tm-t88v", "TM-T88V", "Tm-T88v", "rq41-a", "RQ41-A"}) {
    qm_printer* p = nullptr;
    EXPECT_EQ(QM_OK, qm_open(&p, "memory:", ("model=" + std::string(name)).c_str())) << name;
    qm_close(p);
  }
  qm_printer* p = nullptr;
  EXPECT_EQ(QM_EINVAL, qm_open(&p, "memory:", "model=TM-T99"));
  const std::string why = qm_error(nullptr);
  EXPECT_NE(std::string::npos, why.find("model=TM-T99")) << why;
  EXPECT_NE(std::string::npos, why.find("TM-T88V")) << why;
}

TEST(Models, NoCutterRefusesTheCutAndSendsNothing) {
  Opened o("model=NT-5890K");
  EXPECT_EQ(QM_ENOSUPPORT, qm_cut(o.p, 0));
  EXPECT_NE(std::string::npos, std::string(qm_error(o.p)).find("no cutter")) << qm_error(o.p);
  EXPECT_TRUE(o.sent().empty());
  // Inside a job the refusal voids the job, as any failing call does.
  ASSERT_EQ(QM_OK, qm_begin(o.p));
  ASSERT_EQ(QM_OK, qm_text(o.p, "total"));
  EXPECT_EQ(QM_ENOSUPPORT, qm_cut(o.p, 1));
  EXPECT_NE(QM_OK, qm_end(o.p, 0));
  EXPECT_TRUE(o.sent().empty());
}

TEST(Models, OneKindOfCutMakesThatCut) {
  struct {
    const char* model;
    int partial;
    const char* bytes;
  } const cases[] = {
      {"TM-T88V", 0, "1D 56 41 00"},
      {"TM-T88V", 1, "1D 56 42 00"},
      {"TM-T70", 0, "1D 56 42 00"},  // partial cutter only
      {"RP332", 1, "1D 56 41 00"},   // full cutter only
  };
  for (const auto& c : cases) {
    Opened o("model=" + std::string(c.model));
    ASSERT_EQ(QM_OK, qm_cut(o.p, c.partial));
    EXPECT_EQ(c.bytes, to_hex(o.sent())) << c.model << " partial=" << c.partial;
  }
}

TEST(Models, QrIsDrawnWhereTheModelHasNoQrCommand) {
  Opened native("model=TM-T88V");
  ASSERT_EQ(QM_OK, qm_qr(native.p, "HELLO", 5, "size=3"));
  const Bytes n = native.sent();
  ASSERT_GE(n.size(), 3u);
  EXPECT_EQ("1D 28 6B", to_hex(Bytes(n.begin(), n.begin() + 3)));

  Opened drawn("model=NT-5890K");
  ASSERT_EQ(QM_OK, qm_qr(drawn.p, "HELLO", 5, "size=3,level=L"));
  const Bytes b = drawn.sent();
  // Version 1 (21 x 21 modules) at 3 dots a module: GS v 0 of 63 x 63 dots,
  // 8 bytes a row.
  ASSERT_GE(b.size(), 8u);
  EXPECT_EQ("1D 76 30 00 08 00 3F 00", to_hex(Bytes(b.begin(), b.begin() + 8)));
  EXPECT_EQ(8u + 8u * 63u, b.size());
  // The finder pattern's top row: 7 modules black from the left edge.
  EXPECT_EQ("FF FF F8", to_hex(Bytes(b.begin() + 8, b.begin() + 11)));

  // Wider than the paper: refused with the sizes.
  EXPECT_EQ(QM_EINVAL, qm_qr(drawn.p, std::string(400, 'A').c_str(), 400, "size=16"));
  EXPECT_NE(std::string::npos, std::string(qm_error(drawn.p)).find("384")) << qm_error(drawn.p);

  // A model with neither QR nor raster pictures.
  Opened neither("model=TM-U220");
  EXPECT_EQ(QM_ENOSUPPORT, qm_qr(neither.p, "HELLO", 5, nullptr));
  EXPECT_TRUE(neither.sent().empty());
}

TEST(Models, CustomerDisplaysAskNoStatus) {
  Opened o("model=OCD-300");
  qm_state s{};
  EXPECT_EQ(QM_ENOSUPPORT, qm_status(o.p, &s));
  EXPECT_NE(std::string::npos, std::string(qm_error(o.p)).find("model OCD-300")) << qm_error(o.p);
}

TEST(Models, FactsListEveryModel) {
  qm_model_facts f{};
  int count = 0;
  bool saw_t88v = false;
  while (qm_model_facts_at(count, &f) == QM_OK) {
    EXPECT_NE(nullptr, f.name);
    qm_printer* p = nullptr;
    EXPECT_EQ(QM_OK, qm_open(&p, "memory:", ("model=" + std::string(f.name)).c_str())) << f.name;
    qm_close(p);
    if (std::string(f.name) == "TM-T88V") {
      saw_t88v = true;
      EXPECT_EQ("Epson", std::string(f.vendor));
      EXPECT_EQ(512, f.paper_dots);
      EXPECT_EQ(800, f.paper_mm10);
      EXPECT_NE(std::string::npos, std::string(f.features).find("qr"));
      EXPECT_NE(std::string::npos, std::string(f.code_tables).find("16:Windows-1252"));
    }
    ++count;
  }
  EXPECT_EQ(50, count);
  EXPECT_TRUE(saw_t88v);
  EXPECT_EQ(QM_EINVAL, qm_model_facts_at(-1, &f));
  EXPECT_EQ(QM_EINVAL, qm_model_facts_at(0, nullptr));
}

}  // namespace

namespace {

// qm_identify on a printer that gives no GS I answer (memory: answers only
// status): QM_ENOREPLY with the reason, and what the object prints with.
TEST(Identify, APrinterThatDoesNotAnswerKeepsTheDefault) {
  struct {
    const char* options;
    const char* chosen;
    const char* why;
  } const cases[] = {
      {"timeout=200", "profile 0", "no model= or profile= given"},
      {"timeout=200,model=auto", "profile 0", "model=auto: the printer did not answer GS I"},
      {"timeout=200,model=tsp600", "model TSP600", "model=tsp600 given"},
      {"timeout=200,profile=2", "profile 2", "profile= given"},
  };
  for (const auto& c : cases) {
    Opened o(c.options);
    qm_identity id{};
    EXPECT_EQ(QM_ENOREPLY, qm_identify(o.p, &id)) << c.options;
    EXPECT_STREQ(c.chosen, id.chosen) << c.options;
    EXPECT_NE(nullptr, std::strstr(id.why, c.why)) << c.options << ": " << id.why;
    EXPECT_NE(nullptr, std::strstr(qm_error(o.p), "did not answer GS I")) << qm_error(o.p);
    EXPECT_STREQ("", id.match);
  }
  Opened o("timeout=200");
  ASSERT_EQ(QM_OK, qm_begin(o.p));
  qm_identity id{};
  EXPECT_EQ(QM_ESTATE, qm_identify(o.p, &id));
  EXPECT_EQ(QM_EINVAL, qm_identify(o.p, nullptr));
  EXPECT_EQ(QM_ENOTOPEN, qm_identify(nullptr, &id));
}

}  // namespace

namespace {

// What a model lacks is not sent: the call fails with QM_ENOSUPPORT and
// names what is missing; the same call on a model that has it goes out.
TEST(Models, WhatAModelLacksIsNotSent) {
  struct {
    const char* name;
    int (*call)(qm_printer*);
    const char* lacking;  // a model without it
    const char* having;   // a model with it
    const char* word;
  } const cases[] = {
      // Without GS k a barcode is drawn where raster pictures are: refused on
      // a model with neither.
      {"barcode", [](qm_printer* p) { return qm_barcode(p, "ean13", "4006381333931", nullptr); },
       "TM-U220", "TM-T88V", "barcode"},
      {"pdf417", [](qm_printer* p) { return qm_pdf417(p, "ABC", 3, nullptr); }, "TH230",
       "TH230Plus", "PDF417"},
      {"image",
       [](qm_printer* p) {
         static const unsigned char px[64] = {};
         return qm_image(p, px, 8, 8, 8, nullptr);
       },
       "TM-U220", "TM-T88V", "raster"},
      {"drawer", [](qm_printer* p) { return qm_drawer(p, 0); }, "OCD-300", "TM-T88V", "drawer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Opened without("model=" + std::string(c.lacking));
    EXPECT_EQ(QM_ENOSUPPORT, c.call(without.p));
    EXPECT_NE(std::string::npos, std::string(qm_error(without.p)).find(c.word))
        << qm_error(without.p);
    EXPECT_TRUE(without.sent().empty());
    Opened with("model=" + std::string(c.having));
    EXPECT_EQ(QM_OK, c.call(with.p)) << qm_error(with.p);
    EXPECT_FALSE(with.sent().empty());
  }
}

}  // namespace
