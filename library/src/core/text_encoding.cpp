#include "core/text_encoding.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <unordered_map>

#include "core/code_tables.h"
#include "core/double_byte.h"
#include "core/escpos.h"
#include "core/text_drawing.h"

namespace quillmar {

namespace {

constexpr size_t kTableCount = std::size(code_tables::kTables);
static_assert(kTableCount <= 32, "a table's bit in a 32-bit mask");
constexpr uint32_t kAllTables = 0xFFFFFFFFu;

// ESC t n: character code table n.
constexpr uint8_t kSelectCodeTable[] = {escpos::ESC, 't'};
// FS & and FS .: the double-byte mode on and off; FS C n: its code system.
constexpr uint8_t kKanjiOn[] = {escpos::FS, '&'};
constexpr uint8_t kKanjiOff[] = {escpos::FS, '.'};
constexpr uint8_t kSelectKanjiCode[] = {escpos::FS, 'C'};
// ESC * 33 nL nH: a bit image of n columns of 24 dots, in the line.
constexpr uint8_t kBitImage24[] = {escpos::ESC, '*', 33};

// Which tables hold a character, and its byte in each.
struct Held {
  uint32_t mask = 0;  // bit i: kTables[i]
  uint8_t byte[kTableCount] = {};
  uint8_t mark = 0;  // Windows-1258: the combining mark after byte[], or 0
};

// The tables turned round: character to bytes, built once.
class Index {
 public:
  static const Index& get() {
    static const Index index;
    return index;
  }
  const Held* find(char32_t c) const {
    const auto it = map_.find(c);
    return it == map_.end() ? nullptr : &it->second;
  }
  static int slot(int number) {
    for (size_t i = 0; i < kTableCount; ++i) {
      if (code_tables::kTables[i].number == number) return static_cast<int>(i);
    }
    return -1;
  }

 private:
  Index() {
    for (size_t t = 0; t < kTableCount; ++t) {
      for (int b = 0; b < 128; ++b) {
        const char32_t c = code_tables::kTables[t].high[b];
        if (c == 0) continue;
        Held& h = map_[c];
        if (h.mask & (1u << t)) continue;  // a character twice: its first byte
        h.mask |= 1u << t;
        h.byte[t] = static_cast<uint8_t>(0x80 + b);
      }
    }
    const int t1258 = slot(52);
    if (t1258 >= 0) {
      for (const auto& c : code_tables::kWindows1258Composed) {
        Held& h = map_[c.ch];
        if (h.mask & (1u << t1258)) continue;
        h.mask |= 1u << t1258;
        h.byte[t1258] = c.base;
        h.mark = c.mark;
      }
    }
  }
  std::unordered_map<char32_t, Held> map_;
};

// Combining marks: Latin's, Hebrew's points and Arabic's vowel signs, and
// the general blocks.
bool is_mark(char32_t c) {
  if (c >= 0x591 && c <= 0x5C7) return c != 0x5BE && c != 0x5C0 && c != 0x5C3 && c != 0x5C6;
  return (c >= 0x300 && c <= 0x36F) || (c >= 0x64B && c <= 0x65F) || c == 0x670 ||
         (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

// C0 and C1 control characters and DEL.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Letters of the right-to-left scripts (Hebrew, Arabic, Syriac, Thaana, N'Ko
// and their presentation forms).
bool is_rtl(char32_t c) {
  return (c >= 0x590 && c <= 0x8FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
         (c >= 0xFE70 && c <= 0xFEFF) || (c >= 0x10800 && c <= 0x10FFF) ||
         (c >= 0x1E800 && c <= 0x1EFFF);
}

std::string code_point(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

enum class Kind : uint8_t {
  kAscii,    // printable ASCII: every table holds it, and the double-byte modes
  kPass,     // CR, HT: sent as they are
  kControl,  // another control character: "?"
  kBad,      // an invalid UTF-8 byte: "?"
  kTable,    // held by a table of the printer (mask)
  kOther,    // held by none: double-byte, drawn, or "?"
};

struct Cluster {
  size_t begin, end;  // a character and the combining marks after it
  Kind kind;
  uint32_t mask;  // the printer's tables that hold every character of it
  // What it composes into where a table holds that, sent in its place ("e"
  // and U+0301 as "é"); 0 otherwise.
  char32_t composed = 0;
};

// What went to "?" and why, said once at the end.
struct Report {
  size_t invalid = 0;
  size_t controls = 0;
  size_t unheld = 0;
  char32_t first_unheld = 0;
  std::string why_unheld;
};

class Encoder {
 public:
  Encoder(const Profile& p, TextState& s, std::vector<uint8_t>& out, Report& r)
      : profile_(p), state_(s), out_(out), report_(r), start_(out.size()) {
    for (const int16_t* n = p.code_tables; n != nullptr && *n >= 0; ++n) {
      const int slot = Index::slot(*n);
      if (slot >= 0 && !(profile_mask_ & (1u << slot))) {
        order_[order_count_++] = slot;
        profile_mask_ |= 1u << slot;
        // The printer's own ESC t number of the table (a database model's).
        escpos_[slot] = static_cast<uint8_t>(
            p.escpos_numbers != nullptr ? p.escpos_numbers[n - p.code_tables] : *n);
      }
    }
    can_draw_ = s.drawing != TextDrawing::kPrinterOnly && drawing_available();
    if (s.table < 0) s.kanji = -1;
  }

  void line(std::u32string text, const std::vector<uint8_t>& bad);

 private:
  void put(uint8_t b) { out_.push_back(b); }
  void put(const uint8_t* b, size_t n) { out_.insert(out_.end(), b, b + n); }
  void question() { put('?'); }
  bool double_byte(const Cluster& c, std::string* bytes) const;
  size_t reach(int slot, size_t from) const;
  void select(size_t at);
  void kanji(bool on);
  void band(const Band& b);
  bool draw(size_t from, size_t to, const std::vector<uint8_t>& levels);
  void unheld(const Cluster& c, const std::string& why);

  const Profile& profile_;
  TextState& state_;
  std::vector<uint8_t>& out_;
  Report& report_;
  int order_[kTableCount] = {};
  size_t order_count_ = 0;
  uint32_t profile_mask_ = 0;
  uint8_t escpos_[kTableCount] = {};  // ESC t n of each of profile_mask_'s tables
  bool can_draw_ = false;
  size_t start_;       // where this call's bytes begin in out_
  bool plain_ = true;  // only ASCII text sent by this call so far
  std::u32string text_;
  std::vector<Cluster> clusters_;
};

bool Encoder::double_byte(const Cluster& c, std::string* bytes) const {
  if (profile_.double_byte == nullptr) return false;
  std::string b;
  for (size_t i = c.begin; i < c.end; ++i) {
    if (!double_byte_encode(profile_.double_byte, text_[i], b)) return false;
  }
  if (bytes != nullptr) *bytes = std::move(b);
  return true;
}

// The first cluster from `from` on that table `slot` does not hold while
// another table does: where staying in it ends.
size_t Encoder::reach(int slot, size_t from) const {
  size_t k = from;
  while (k < clusters_.size()) {
    const Cluster& c = clusters_[k];
    if (c.kind == Kind::kTable && !(c.mask & (1u << slot))) break;
    ++k;
  }
  return k;
}

// Selects, for the cluster at `at`, the table that holds the text farthest.
void Encoder::select(size_t at) {
  const uint32_t mask = clusters_[at].mask;
  int best = -1;
  size_t best_reach = 0;
  for (size_t i = 0; i < order_count_; ++i) {
    const int slot = order_[i];
    if (!(mask & (1u << slot))) continue;
    const size_t r = reach(slot, at);
    if (best < 0 || r > best_reach) best = slot, best_reach = r;
  }
  const int number = code_tables::kTables[best].number;
  const uint8_t select[] = {kSelectCodeTable[0], kSelectCodeTable[1], escpos_[best]};
  // The first table after ESC @ goes before the call's text when only ASCII
  // came before it in this call (every table holds ASCII): the text stays
  // one run.
  if (state_.table < 0 && plain_) {
    out_.insert(out_.begin() + static_cast<long>(start_), std::begin(select), std::end(select));
  } else {
    put(select, sizeof select);
  }
  plain_ = false;
  state_.table = number;
}

void Encoder::kanji(bool on) {
  if (state_.kanji == (on ? 1 : 0)) return;
  plain_ = false;
  if (on) {
    if (profile_.kanji_code >= 0) {
      put(kSelectKanjiCode, sizeof kSelectKanjiCode);
      put(static_cast<uint8_t>(profile_.kanji_code));
    }
    put(kKanjiOn, sizeof kKanjiOn);
  } else {
    put(kKanjiOff, sizeof kKanjiOff);
  }
  state_.kanji = on ? 1 : 0;
}

// ESC * 33: the band as 24-dot columns in the line, each repeated for the
// width in force, in pieces no wider than the paper.
void Encoder::band(const Band& b) {
  plain_ = false;
  const int repeat = state_.width < 1 ? 1 : state_.width;
  const int columns = b.width * repeat;
  const int widest = profile_.paper_dots > 0 ? profile_.paper_dots : 576;
  for (int start = 0; start < columns; start += widest) {
    const int n = std::min(widest, columns - start);
    put(kBitImage24, sizeof kBitImage24);
    put(static_cast<uint8_t>(n & 0xFF));
    put(static_cast<uint8_t>(n >> 8));
    for (int col = start; col < start + n; ++col) {
      const int x = col / repeat;
      for (int k = 0; k < 3; ++k) {
        uint8_t v = 0;
        for (int bit = 0; bit < 8; ++bit) {
          const int y = k * 8 + bit;
          if (b.dots[static_cast<size_t>(y * b.width + x)]) v |= static_cast<uint8_t>(0x80 >> bit);
        }
        put(v);
      }
    }
  }
}

bool Encoder::draw(size_t from, size_t to, const std::vector<uint8_t>& levels) {
  const size_t a = clusters_[from].begin, z = clusters_[to - 1].end;
  const std::u32string run = text_.substr(a, z - a);
  std::vector<uint8_t> lv;
  if (!levels.empty())
    lv.assign(levels.begin() + static_cast<long>(a), levels.begin() + static_cast<long>(z));
  Band b;
  std::string why;
  if (!draw_run(run, lv, state_.font_b, b, &why)) {
    if (report_.why_unheld.empty()) report_.why_unheld = why;
    return false;
  }
  band(b);
  return true;
}

// A character and its marks that no table holds whole: each of them the
// table in force holds (ASCII, a letter before an odd mark) as itself, each
// other one "?".
void Encoder::unheld(const Cluster& c, const std::string& why) {
  const int slot = Index::slot(state_.table);
  for (size_t i = c.begin; i < c.end; ++i) {
    const char32_t ch = text_[i];
    const Held* h = ch >= 0x80 ? Index::get().find(ch) : nullptr;
    if (ch < 0x80) {
      put(static_cast<uint8_t>(ch));
    } else if (slot >= 0 && h != nullptr && (h->mask & (1u << slot)) && h->mark == 0 &&
               (profile_mask_ & (1u << slot))) {
      put(h->byte[slot]);
    } else {
      question();
      if (report_.unheld++ == 0) report_.first_unheld = ch;
    }
  }
  if (report_.why_unheld.empty()) report_.why_unheld = why;
}

void Encoder::line(std::u32string text, const std::vector<uint8_t>& bad) {
  const size_t n = text.size();
  // Where the line is drawn: everything (text=draw), or the right-to-left
  // parts; without drawing those are turned into visual order.
  std::vector<uint8_t> drawn(n, 0), levels;
  bool any_rtl = false;
  for (char32_t c : text) any_rtl = any_rtl || is_rtl(c);
  // Right-to-left letters are drawn only where a font holds every one of
  // them; else the line's right-to-left runs go out in visual order through
  // the tables, as without drawing (in logical order they print mirrored).
  bool rtl_fonts = can_draw_;
  for (size_t i = 0; any_rtl && rtl_fonts && i < n; ++i) {
    if (is_rtl(text[i]) && drawing_font_for(text[i]).empty()) rtl_fonts = false;
  }
  bool rtl_paragraph = false;
  const bool bidi = any_rtl && rtl_fonts && bidi_levels(text, levels, &rtl_paragraph);
  if (can_draw_ && state_.drawing == TextDrawing::kDraw && (!any_rtl || rtl_fonts)) {
    drawn.assign(n, 1);
  } else if (bidi) {
    for (size_t i = 0; i < n; ++i) drawn[i] = rtl_paragraph || levels[i] > 0;
  } else if (any_rtl) {
    // Each right-to-left run (its letters, their marks, the spaces between)
    // reversed letter by letter, each letter's marks kept after it.
    for (size_t i = 0; i < n;) {
      if (!is_rtl(text[i])) {
        ++i;
        continue;
      }
      size_t j = i, last = i;
      while (j < n && (is_rtl(text[j]) || text[j] == ' ' || is_mark(text[j]))) {
        if (text[j] != ' ') last = j;
        ++j;
      }
      const auto at = [&](size_t k) { return text.begin() + static_cast<long>(k); };
      std::reverse(at(i), at(last + 1));
      for (size_t k = i; k <= last;) {
        size_t m = k;
        while (m <= last && is_mark(text[m])) ++m;
        if (m > k && m <= last) std::reverse(at(k), at(m + 1));
        k = m + 1;
      }
      i = last + 1;
    }
  }
  for (size_t i = 0; i < n; ++i) {
    if (bad[i] || is_control(text[i])) drawn[i] = 0;
  }
  text_ = std::move(text);

  const Index& index = Index::get();
  clusters_.clear();
  for (size_t i = 0; i < n;) {
    const char32_t c = text_[i];
    Cluster cl{i, i + 1, Kind::kOther, 0};
    if (bad[i]) {
      cl.kind = Kind::kBad;
    } else if (c == '\r' || c == '\t') {
      cl.kind = Kind::kPass;
    } else if (is_control(c)) {
      cl.kind = Kind::kControl;
    } else {
      uint32_t mask = kAllTables;
      size_t j = i;
      do {
        const char32_t d = text_[j];
        if (d >= 0x80) {
          const Held* h = index.find(d);
          mask &= h != nullptr ? h->mask : 0;
        }
        ++j;
      } while (j < n && is_mark(text_[j]) && !bad[j] && drawn[j] == drawn[i]);
      cl.end = j;
      mask &= profile_mask_;
      if (j > i + 1) {
        char32_t whole = c;
        for (size_t m = i + 1; m < j && whole != 0; ++m) whole = compose_pair(whole, text_[m]);
        const Held* h = whole != 0 ? index.find(whole) : nullptr;
        if (h != nullptr && (h->mask & profile_mask_) != 0) {
          mask = h->mask & profile_mask_;
          cl.composed = whole;
        }
      }
      if (c < 0x80 && j == i + 1) {
        cl.kind = Kind::kAscii;
      } else if (mask != 0) {
        cl.kind = Kind::kTable;
        cl.mask = mask;
      }
    }
    clusters_.push_back(cl);
    i = cl.end;
  }

  for (size_t k = 0; k < clusters_.size();) {
    const Cluster& c = clusters_[k];
    if (drawn[c.begin]) {
      size_t e = k;
      while (e < clusters_.size() && drawn[clusters_[e].begin]) ++e;
      if (draw(k, e, levels)) {
        k = e;
        continue;
      }
      for (size_t m = k; m < e; ++m) drawn[clusters_[m].begin] = 0;
      can_draw_ = false;  // no font for it: the rest of the call is printer text
    }
    switch (c.kind) {
      case Kind::kAscii:
      case Kind::kPass: put(static_cast<uint8_t>(text_[c.begin])); break;
      case Kind::kControl:
        question();
        ++report_.controls;
        break;
      case Kind::kBad:
        question();
        ++report_.invalid;
        break;
      case Kind::kTable: {
        if (state_.kanji != 0 && profile_.double_byte != nullptr) kanji(false);
        const int current = Index::slot(state_.table);
        if (current < 0 || !(c.mask & (1u << current)) || !(profile_mask_ & (1u << current))) {
          select(k);
        }
        const int slot = Index::slot(state_.table);
        const std::u32string one(1, c.composed);
        const std::u32string_view chars =
            c.composed != 0 ? std::u32string_view(one)
                            : std::u32string_view(text_).substr(c.begin, c.end - c.begin);
        for (const char32_t ch : chars) {
          if (ch < 0x80) {
            put(static_cast<uint8_t>(ch));
            continue;
          }
          const Held* h = index.find(ch);
          put(h->byte[slot]);
          if (code_tables::kTables[slot].number == 52 && h->mark != 0) put(h->mark);
        }
        break;
      }
      case Kind::kOther: {
        std::string bytes;
        if (double_byte(c, &bytes)) {
          kanji(true);
          put(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
          break;
        }
        if (can_draw_) {
          // The characters to draw, and the spaces between them.
          size_t e = k + 1;
          while (e < clusters_.size()) {
            const Cluster& d = clusters_[e];
            if (d.kind == Kind::kOther && !double_byte(d, nullptr)) {
              ++e;
              continue;
            }
            size_t s = e;
            while (s < clusters_.size() && clusters_[s].kind == Kind::kAscii &&
                   text_[clusters_[s].begin] == ' ') {
              ++s;
            }
            if (s == e || s == clusters_.size() || clusters_[s].kind != Kind::kOther ||
                double_byte(clusters_[s], nullptr)) {
              break;
            }
            e = s;
          }
          if (draw(k, e, {})) {
            k = e;
            continue;
          }
          can_draw_ = false;
        }
        unheld(c, report_.why_unheld.empty() ? "drawing is off" : report_.why_unheld);
        break;
      }
    }
    ++k;
  }
}

}  // namespace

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
  if (i + static_cast<size_t>(extra) >= s.size()) return fail();
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) return fail();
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

bool double_byte_mode(std::string_view name, const char** encoding, int* kanji_code) {
  struct Mode {
    const char* name;
    const char* encoding;
    int kanji_code;
  };
  static constexpr Mode kModes[] = {{"none", nullptr, -1},
                                    {"gb18030", "GB18030", -1},
                                    {"big5", "BIG5", -1},
                                    {"shift_jis", "SHIFT_JIS", 1},
                                    {"euc-kr", "EUC-KR", -1}};
  for (const Mode& m : kModes) {
    if (name == m.name) {
      *encoding = m.encoding;
      *kanji_code = m.kanji_code;
      return true;
    }
  }
  return false;
}

int code_table_byte(int number, char32_t c) {
  const int slot = Index::slot(number);
  if (slot < 0) return -1;
  if (c < 0x80) return static_cast<int>(c);
  const Held* h = Index::get().find(c);
  if (h == nullptr || !(h->mask & (1u << slot))) return -1;
  if (number == 52 && h->mark != 0) return -1;  // two bytes
  return h->byte[slot];
}

const char* code_table_name(int number) {
  const int slot = Index::slot(number);
  return slot < 0 ? nullptr : code_tables::kTables[slot].name;
}

std::string to_cp1252(std::string_view utf8, size_t* invalid_bytes) {
  std::string out;
  out.reserve(utf8.size());
  size_t bad_count = 0;
  for (size_t i = 0; i < utf8.size();) {
    bool bad = false;
    const char32_t c = next_utf8(utf8, i, &bad);
    if (bad) ++bad_count;
    const int b = bad ? -1 : code_table_byte(16, c);
    out.push_back(b < 0 ? '?' : static_cast<char>(b));
  }
  if (invalid_bytes != nullptr) *invalid_bytes = bad_count;
  return out;
}

bool sent_as_is(const TextState& state, std::string_view utf8) {
  if (state.drawing == TextDrawing::kDraw) return false;
  const auto plain = [](uint8_t c) {
    return (c >= 0x20 && c <= 0x7E) || c == '\n' || c == '\r' || c == '\t';
  };
  const char* p = utf8.data();
  size_t n = utf8.size();
  // Eight bytes at a time: a word with no byte below 0x20 and none from 0x7F
  // up is printable ASCII whole; any other word is looked at byte by byte.
  constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    const uint64_t high = (w | (w + kOnes)) & kHigh;       // a byte from 0x7F up
    const uint64_t low = (w - 0x20 * kOnes) & ~w & kHigh;  // a byte below 0x20
    if ((high | low) == 0) continue;
    for (int k = 0; k < 8; ++k) {
      if (!plain(static_cast<uint8_t>(p[k]))) return false;
    }
  }
  for (; n > 0; ++p, --n) {
    if (!plain(static_cast<uint8_t>(*p))) return false;
  }
  return true;
}

void encode_text(const Profile& profile, TextState& state, std::string_view utf8,
                 std::vector<uint8_t>& out, std::string* note) {
  if (sent_as_is(state, utf8)) {
    out.insert(out.end(), utf8.begin(), utf8.end());
    as_is_sent(state);
    return;
  }
  Report report;
  Encoder encoder(profile, state, out, report);
  std::u32string line;
  std::vector<uint8_t> bad;
  for (size_t i = 0; i <= utf8.size();) {
    if (i == utf8.size() || utf8[i] == '\n') {
      if (!line.empty()) encoder.line(std::move(line), bad);
      line.clear();
      bad.clear();
      if (i == utf8.size()) break;
      out.push_back(escpos::LF);
      ++i;
      continue;
    }
    bool invalid = false;
    line.push_back(next_utf8(utf8, i, &invalid));
    bad.push_back(invalid ? 1 : 0);
  }
  if (note == nullptr) return;
  std::string said;
  auto add = [&](const std::string& s) { said += (said.empty() ? "" : "; ") + s; };
  if (report.invalid != 0) {
    add(std::to_string(report.invalid) + " invalid UTF-8 byte" + (report.invalid == 1 ? "" : "s") +
        " printed as \"?\"");
  }
  if (report.controls != 0) {
    add(std::to_string(report.controls) + " control character" + (report.controls == 1 ? "" : "s") +
        " (other than LF, CR and HT) printed as \"?\": commands go through qm_raw");
  }
  if (report.unheld != 0) {
    std::string s = code_point(report.first_unheld);
    if (report.unheld > 1) s += " and " + std::to_string(report.unheld - 1) + " more";
    add(s + " printed as \"?\": no code table of the printer holds " +
        (report.unheld > 1 ? "them" : "it") + ", and " + report.why_unheld);
  }
  if (!said.empty()) *note = said;
}

}  // namespace quillmar
