// qm_text's encoder on any bytes, its output read back through the code
// tables it selected: in printer-only mode each character of the input comes
// back as itself or as one "?", in order (right-to-left runs reversed aside),
// and every ESC t names a table of the profile. The first byte picks the
// mode and the table in force; drawn runs (auto mode) must be well-formed
// bit images.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/code_tables.h"
#include "core/profiles.h"
#include "core/text_drawing.h"
#include "core/text_encoding.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "text_encoder: %s\n", what);
    std::abort();
  }
}

char32_t table_char(int number, uint8_t b) {
  if (b < 0x80) return b;
  for (const auto& t : quillmar::code_tables::kTables) {
    if (t.number == number) return t.high[b - 0x80];
  }
  return 0;
}

bool is_rtl(char32_t c) { return (c >= 0x590 && c <= 0x8FF) || (c >= 0xFB1D && c <= 0xFEFF); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const quillmar::Profile& profile = quillmar::profile(1);
  quillmar::TextState state;
  const uint8_t mode = data[0];
  state.drawing = (mode & 1) ? quillmar::TextDrawing::kAuto : quillmar::TextDrawing::kPrinterOnly;
  state.table = (mode & 2) ? 16 : -1;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<uint8_t> out;
  std::string note;
  quillmar::encode_text(profile, state, text, out, &note);

  // The input's characters, invalid bytes as "?".
  std::u32string want;
  bool rtl = false;
  for (size_t i = 0; i < text.size();) {
    bool bad = false;
    const char32_t c = quillmar::next_utf8(text, i, &bad);
    want.push_back(bad ? U'?' : c);
    rtl = rtl || is_rtl(c);
  }

  int table = (mode & 2) ? 16 : -1;
  std::u32string got;
  std::vector<int> tables;  // the table in force for each of got
  for (size_t i = 0; i < out.size();) {
    const uint8_t b = out[i];
    if (b == 0x1B) {
      check(i + 2 < out.size(), "a command cut short");
      if (out[i + 1] == 't') {
        bool listed = false;
        for (const int16_t* n = profile.code_tables; *n >= 0; ++n)
          listed = listed || *n == out[i + 2];
        check(listed, "ESC t names a table the profile does not have");
        table = out[i + 2];
        i += 3;
        continue;
      }
      check(out[i + 1] == '*' && out[i + 2] == 33 && i + 4 < out.size(), "an unknown command");
      check(mode & 1, "a drawn run with drawing off");
      const size_t n = out[i + 3] | (out[i + 4] << 8);
      check(n > 0 && n <= 576 && i + 5 + 3 * n <= out.size(), "a bit image of the wrong size");
      i += 5 + 3 * n;
      got.push_back(0xFFFC);  // a drawn run
      tables.push_back(table);
      continue;
    }
    check(b != 0x1C && b != 0x1D && b != 0x10 && b != 0x00, "a command byte in the text");
    check(b >= 0x20 || b == '\n' || b == '\r' || b == '\t', "a control byte in the text");
    check(b < 0x80 || table >= 0, "a byte above 7F before any ESC t");
    const char32_t c = table_char(table, b);
    check(c != 0, "a byte the table in force has no character for");
    got.push_back(c);
    tables.push_back(table);
    ++i;
  }
  if (!(mode & 1) && !rtl) {
    // Printer-only: character for character, "?" where nothing holds it
    // (Windows-1258's combining marks come as bytes of their own).
    size_t g = 0;
    for (size_t wi = 0; wi < want.size(); ++wi) {
      const char32_t w = want[wi];
      check(g < got.size(), "characters lost");
      if (got[g] == w || got[g] == U'?') {
        ++g;
        continue;
      }
      // A letter and its marks composed into one the table holds.
      char32_t whole = w;
      size_t k = wi;
      while (whole != got[g] && k + 1 < want.size()) {
        whole = quillmar::compose_pair(whole, want[k + 1]);
        if (whole == 0) break;
        ++k;
      }
      if (whole == got[g]) {
        wi = k;
        ++g;
        continue;
      }
      // A Vietnamese letter as a base and a combining mark.
      check(tables[g] == 52 && g + 1 < got.size(), "a character changed");
      g += 2;
    }
    check(g == got.size(), "characters added");
  }
  return 0;
}
