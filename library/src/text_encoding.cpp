/*
 * Turns UTF-8 text into the Windows-1252 bytes the printer is sent. encode_text selects the code
 * page when state.table is not already 16, then appends what to_cp1252 returns. That function
 * loops over next_utf8, which moves the index itself, and maps the result through cp1252_byte. The
 * table number outlives the call, so it must match what the printer really has selected.
 */
#include "text_encoding.h"

#include "escpos.h"

namespace quillmar {

namespace {

// Bytes 80 to 9F of Windows-1252; 0 where the code page assigns none.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98
};

int cp1252_byte(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  // U+0080 to U+009F also get here and end as -1. Zero entries are skipped so an unassigned slot
  // cannot match; U+20AC sits at index 0 and gives 0x80.
  for (int i = 0; i < 32; ++i) {
    if (kCp1252High[i] != 0 && kCp1252High[i] == c) return 0x80 + i;
  }
  return -1;
}

}  // namespace

// Needs i < s.size(), since s[i] is read unchecked.
char32_t next_utf8(std::string_view s, size_t& i, bool* bad) {
  const auto b0 = static_cast<uint8_t>(s[i]);
  auto fail = [&]() -> char32_t {
    ++i;
    if (bad != nullptr) *bad = true;
    return 0xFFFD;
  };
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int extra;
  char32_t c;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    extra = 1, c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    extra = 2, c = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    extra = 3, c = b0 & 0x07;
  } else {
    return fail();
  }
  // E2 82 at the end of the text gives 0 + 2 >= 2 and fails, advancing one byte; 82 then fails by
  // itself, so two "?" are printed.
  if (i + static_cast<size_t>(extra) >= s.size()) return fail();
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) return fail();
    // E2 82 AC: 0x02, then 0x82, then 0x20AC.
    c = (c << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are invalid.
  if ((extra == 2 && c < 0x800) || (extra == 3 && (c < 0x10000 || c > 0x10FFFF)) ||
      (c >= 0xD800 && c <= 0xDFFF)) {
    return fail();
  }
  i += static_cast<size_t>(extra) + 1;
  return c;
}

std::string to_cp1252(std::string_view utf8, size_t* invalid_bytes) {
  std::string out;
  out.reserve(utf8.size());
  size_t bad_count = 0;
  for (size_t i = 0; i < utf8.size();) {
    bool bad = false;
    const char32_t c = next_utf8(utf8, i, &bad);
    if (bad) ++bad_count;
    // A genuine U+FFFD in the text also prints as "?", but is not counted as invalid.
    const int b = bad ? -1 : cp1252_byte(c);
    out.push_back(b < 0 ? '?' : static_cast<char>(b));
  }
  if (invalid_bytes != nullptr) *invalid_bytes = bad_count;
  return out;
}

void encode_text(const Profile& profile, TextState& state, std::string_view utf8,
                 std::vector<uint8_t>& out, std::string* note) {
  (void)profile;
  if (state.table != 16) {
    out.insert(out.end(), std::begin(escpos::kSelectCodePage1252),
               std::end(escpos::kSelectCodePage1252));
    state.table = 16;
  }
  size_t bad = 0;
  const std::string bytes = to_cp1252(utf8, &bad);
  out.insert(out.end(), bytes.begin(), bytes.end());
  if (bad != 0 && note != nullptr) {
    *note =
        std::to_string(bad) + " invalid UTF-8 byte" + (bad == 1 ? "" : "s") + " printed as \"?\"";
  }
}

}  // namespace quillmar
