/*
 * Looks printer models up by name and turns a database entry into a profile, or into plain facts
 * for C callers. A lookup yields a pointer into kModels, and a profile built from the entry keeps
 * that pointer, which its label then reads. Sizes an entry leaves at zero or below get defaults in
 * the profile, while the C facts pass on the entry's own numbers unchanged.
 */
#include "core/models.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <utility>
#include <vector>

#include "core/text_encoding.h"
#include "quillmar_printer.h"

namespace quillmar {

// Letter case is ignored, but both names must end together: "tm-t88v" equals "TM-T88V", while
// "TM-T88" stops at index 6 with 'V' left in b and does not match.
bool same_model_name(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return i == a.size() && b[i] == '\0';
}

const model_database::Model* find_database_model(const std::string& name) {
  for (const model_database::Model& m : model_database::kModels) {
    if (same_model_name(name, m.name)) return &m;
  }
  return nullptr;
}

int model_paper_dots(const model_database::Model& m) {
  return m.paper_dots > 0 ? m.paper_dots : 576;
}

int model_columns_a(const model_database::Model& m) { return m.columns_a > 0 ? m.columns_a : 48; }

// A model with one font prints font B's text in font A's columns.
int model_columns_b(const model_database::Model& m) {
  return m.columns_b > 0 ? m.columns_b : model_columns_a(m);
}

// Starts from profile 1, so whatever is not overwritten here keeps that profile's value. The
// result stores the address of m, which must therefore outlive it.
Profile database_profile(const model_database::Model& m) {
  Profile p = profile(1);
  p.number = -1;
  p.paper_dots = model_paper_dots(m);
  p.columns_a = model_columns_a(m);
  p.columns_b = model_columns_b(m);
  p.code_tables = m.tables;
  p.escpos_numbers = m.escpos;
  // A customer display has none of a printer's features and answers no
  // status request.
  if (m.features == 0) p.status = StatusRequest::kNone;
  p.model = &m;
  return p;
}

std::string profile_label(const Profile& p) {
  return p.model != nullptr ? "model " + std::string(p.model->name)
                            : "profile " + std::to_string(p.number);
}

std::string known_model_names() {
  std::string names;
  for (const PrinterModel& k : kPrinterModels)
    names += (names.empty() ? "" : ", ") + std::string(k.name);
  for (const model_database::Model& m : model_database::kModels)
    names += ", " + std::string(m.name);
  return names;
}

namespace {

// The facts' strings of each model, made once.
struct FactsText {
  std::string features, code_tables;
};

const std::vector<FactsText>& facts_texts() {
  // Built on the first call and kept until the program ends, since qm_model_facts_at hands out
  // c_str() pointers into these strings. Entries follow kModels order, so one index serves both.
  static const std::vector<FactsText> texts = [] {
    static constexpr std::pair<uint32_t, const char*> kWords[] = {
        {model_database::kFullCut, "cut"},
        {model_database::kPartialCut, "partial-cut"},
        {model_database::kQr, "qr"},
        {model_database::kPdf417, "pdf417"},
        {model_database::kBarcodeB, "barcodes"},
        {model_database::kRaster, "raster"},
        {model_database::kBitImageColumn, "bit-image"},
        {model_database::kGraphics, "graphics"},
        {model_database::kPulse, "drawer"},
        {model_database::kPulseBel, "buzzer"},
        {model_database::kStarCommands, "star-commands"},
    };
    std::vector<FactsText> v;
    for (const model_database::Model& m : model_database::kModels) {
      FactsText t;
      for (const auto& [bit, word] : kWords) {
        if (!(m.features & bit)) continue;
        if (!t.features.empty()) t.features += ' ';
        t.features += word;
      }
      // By the model's own numbers, in their order.
      std::vector<std::pair<int, int>> tables;
      // tables and escpos run in parallel, and a negative table ends both. The model's number goes
      // first in the pair so that the sort orders by it: escpos {16, 0} with tables {5, 2} gives
      // (0,2), (16,5), and the text lists 0 before 16.
      for (size_t i = 0; m.tables[i] >= 0; ++i) tables.emplace_back(m.escpos[i], m.tables[i]);
      std::sort(tables.begin(), tables.end());
      for (const auto& [n, table] : tables) {
        const char* name = code_table_name(table);
        if (!t.code_tables.empty()) t.code_tables += ' ';
        t.code_tables += std::to_string(n);
        t.code_tables += ':';
        t.code_tables += name != nullptr ? name : "?";
      }
      v.push_back(std::move(t));
    }
    return v;
  }();
  return texts;
}

}  // namespace

}  // namespace quillmar

extern "C" QM_API int qm_model_facts_at(int index, qm_model_facts* out) {
  using quillmar::model_database::kModels;
  // A refused call leaves *out untouched.
  if (out == nullptr || index < 0 || index >= static_cast<int>(std::size(kModels))) {
    return QM_EINVAL;
  }
  const auto& m = kModels[index];
  const auto& t = quillmar::facts_texts()[static_cast<size_t>(index)];
  *out = {m.name,       m.vendor,           m.title,
          m.paper_dots, m.paper_mm10,       m.columns_a,
          m.columns_b,  t.features.c_str(), t.code_tables.c_str()};
  return QM_OK;
}
