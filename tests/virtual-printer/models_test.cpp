// Every model of the printer database on the virtual printer playing it
// (--model): model=auto asks the printer who it is and takes that model;
// a receipt in every language the model's code tables hold comes back from
// the transcript as written, with a QR code decoded from the picture (drawn
// by the library where the model has no QR command).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/model_database.h"
#include "core/text_encoding.h"
#include "harness.h"
#include "quillmar_printer.h"

namespace {

struct Sentence {
  const char* language;
  const char* text;
};

const Sentence kSentences[] = {
    {"Portuguese", "Açúcar, café e pão: três reais."},
    {"Spanish", "¿Dónde está el baño? ¡Gracias, señor!"},
    {"French", "Noël à l'hôtel : crème brûlée, œufs, 5 €"},
    {"German", "Größe: übermäßig süß, Straße"},
    {"Polish", "Zażółć gęślą jaźń"},
    {"Czech", "Příliš žluťoučký kůň úpěl ďábelské ódy"},
    {"Hungarian", "Árvíztűrő tükörfúrógép"},
    {"Turkish", "Çok güzel, İstanbul'da şişe ığdır"},
    {"Greek", "Καλημέρα κόσμε, ευχαριστώ"},
    {"Russian", "Съешь же ещё этих мягких французских булок"},
    {"Ukrainian", "Їжак, ґава і європейський сир"},
    {"Bulgarian", "Жълтата дюля беше щастлива"},
    {"Vietnamese", "Tiếng Việt có dấu: phở bò, bánh mì"},
};

char32_t next_char(const std::string& s, size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  char32_t c = n == 1 ? b : b & (0x3F >> (n - 1));
  for (int k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += n;
  return c;
}

// Whether the model's tables hold every character of the text, each in one
// of them (Vietnamese's letters may be composed of a base and a mark, which
// only a table with both holds: such a sentence is left to the tables that
// hold its letters whole).
bool holds(const quillmar::model_database::Model& m, const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const char32_t c = next_char(text, i);
    if (c < 0x80) continue;
    bool held = false;
    for (const int16_t* t = m.tables; *t >= 0 && !held; ++t) {
      held = quillmar::code_table_byte(*t, c) >= 0;
    }
    if (!held) return false;
  }
  return true;
}

std::string transcript_text(const std::string& txt) {
  std::string out;
  {
    const std::string& line = txt;
    size_t at = 0;
    while (at < line.size()) {
      size_t end = line.find('\n', at);
      if (end == std::string::npos) end = line.size();
      const std::string l = line.substr(at, end - at);
      at = end + 1;
      const std::string head = "TEXT \"";
      if (l.compare(0, head.size(), head) != 0) continue;
      for (size_t i = head.size(); i + 1 < l.size(); ++i) {
        if (l[i] == '\\' && i + 2 < l.size()) ++i;
        out += l[i];
      }
    }
  }
  return out;
}

TEST(Models, EveryModelPrintsEveryLanguageItHolds) {
  using quillmar::model_database::kModels;
  int languages_printed = 0;
  for (const auto& m : kModels) {
    SCOPED_TRACE(m.name);
    std::string ip;
    auto vp = vptest::start_tcp({"--model", m.name}, &ip);
    ASSERT_TRUE(vp);
    qm_printer* p = nullptr;
    ASSERT_EQ(QM_OK, qm_open(&p, ("tcp:" + ip).c_str(), "model=auto,text=printer-only"))
        << qm_error(nullptr);
    qm_identity id{};
    ASSERT_EQ(QM_OK, qm_identify(p, &id)) << qm_error(p);
    EXPECT_STREQ(m.name, id.match);
    EXPECT_EQ("model " + std::string(m.name), id.chosen);
    EXPECT_NE(nullptr, std::strstr(id.why, "model=auto: the printer says it is")) << id.why;

    ASSERT_EQ(QM_OK, qm_begin(p));
    std::string want = "Receipt for " + std::string(m.name);
    EXPECT_EQ(QM_OK, qm_text(p, (want + "\n").c_str()));
    for (const Sentence& s : kSentences) {
      if (!holds(m, s.text)) continue;
      EXPECT_EQ(QM_OK, qm_text(p, s.text)) << s.language;
      EXPECT_STREQ("", qm_error(p)) << s.language;
      EXPECT_EQ(QM_OK, qm_text(p, "\n"));
      want += s.text;
      ++languages_printed;
    }
    const bool qr =
        (m.features & (quillmar::model_database::kQr | quillmar::model_database::kRaster)) != 0;
    const std::string qr_data = "https://example.com/" + std::string(m.name);
    // A narrow display gets the smallest modules.
    if (qr) {
      EXPECT_EQ(QM_OK, qm_qr(p, qr_data.data(), qr_data.size(), "size=2")) << qm_error(p);
    }
    const bool cutter = (m.features & (quillmar::model_database::kFullCut |
                                       quillmar::model_database::kPartialCut)) != 0;
    if (cutter) {
      EXPECT_EQ(QM_OK, qm_cut(p, 0));
    }
    // A customer display has no status to confirm with.
    EXPECT_EQ(QM_OK, qm_end(p, m.features != 0 ? 1 : 0)) << qm_error(p);
    qm_close(p);  // without a cutter the job ends with the connection

    vptest::JobFiles job;
    ASSERT_TRUE(vp->next_job(&job));
    const std::string txt = vptest::read_file(job.txt);
    EXPECT_EQ(want, transcript_text(txt)) << txt;
    if (qr) {
      const auto codes = vptest::decode(job.png, "QRCode");
      EXPECT_EQ(std::vector<std::string>{qr_data}, codes) << job.png;
    }
  }
  EXPECT_GT(languages_printed, 200);
}

// model=auto against the virtual printer as itself: a printer the database
// does not have keeps profile 0, and says why.
TEST(Models, AnUnknownPrinterKeepsTheDefault) {
  std::string ip;
  auto vp = vptest::start_tcp({}, &ip);
  ASSERT_TRUE(vp);
  qm_printer* p = nullptr;
  ASSERT_EQ(QM_OK, qm_open(&p, ("tcp:" + ip).c_str(), "model=auto"));
  qm_identity id{};
  ASSERT_EQ(QM_OK, qm_identify(p, &id));
  EXPECT_STREQ("Quillmar", id.maker);
  EXPECT_STREQ("", id.match);
  EXPECT_STREQ("profile 0", id.chosen);
  EXPECT_NE(nullptr, std::strstr(id.why, "does not have; profile 0 kept")) << id.why;
  qm_close(p);
}

}  // namespace
