#include "core/text_drawing.h"

#include <fontconfig/fontconfig.h>
#include <fribidi.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <mutex>
#include <unordered_map>

namespace quillmar {

namespace {

// Characters that shape others and show nothing of their own (joiners,
// variation selectors): a font without them does not stop the run.
bool default_ignorable(char32_t c) {
  return (c >= 0x200B && c <= 0x200F) || (c >= 0x2060 && c <= 0x206F) ||
         (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF);
}

std::string code_point(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

// A font's characters: 256-bit maps by page (the character >> 8).
using Coverage = std::unordered_map<uint32_t, std::array<uint32_t, 8>>;

// The fonts fontconfig sorts for "sans-serif", colour and bitmap-only
// fonts left out (they cannot be drawn in black dots), each opened once per
// size on first use. One lock for all: FreeType faces are not thread-safe.
class Fonts {
 public:
  // Kept for the process, never destroyed: a caller on another thread may
  // still draw while the process exits.
  static Fonts& get() {
    static auto* fonts = new Fonts;
    return *fonts;
  }
  std::mutex mu;

  // The first font in the sorted list that holds c; -1 for none.
  int font_for(char32_t c) {
    const auto hit = chosen_.find(c);
    if (hit != chosen_.end()) return hit->second;
    int found = -1;
    for (size_t i = 0; i < charsets_.size(); ++i) {
      if (holds(static_cast<int>(i), c)) {
        found = static_cast<int>(i);
        break;
      }
    }
    if (chosen_.size() < 65536) chosen_.emplace(c, found);
    return found;
  }
  bool holds(int font, char32_t c) const {
    const Coverage& cover = charsets_[static_cast<size_t>(font)];
    const auto page = cover.find(static_cast<uint32_t>(c) >> 8);
    return page != cover.end() && ((page->second[(c >> 5) & 7] >> (c & 31)) & 1) != 0;
  }
  const std::string& file(int font) const { return files_[static_cast<size_t>(font)]; }

  // The face and HarfBuzz font of `font` at `px` pixels to the em.
  bool face(int font, int px, FT_Face* face, hb_font_t** hb) {
    const auto key = std::make_pair(font, px);
    auto it = faces_.find(key);
    if (it == faces_.end()) {
      FT_Face f = nullptr;
      const size_t i = static_cast<size_t>(font);
      if (ft_ == nullptr ||
          FT_New_Face(ft_, files_[i].c_str(), static_cast<FT_Long>(indices_[i]), &f) != 0) {
        f = nullptr;
      } else if (FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(px)) != 0) {
        FT_Done_Face(f);
        f = nullptr;
      }
      hb_font_t* h = f != nullptr ? hb_ft_font_create(f, nullptr) : nullptr;
      it = faces_.emplace(key, std::make_pair(f, h)).first;
    }
    *face = it->second.first;
    *hb = it->second.second;
    return *face != nullptr;
  }

 private:
  // What fontconfig says is copied, and its configuration (a private one,
  // not the process's default) let go at once.
  Fonts() {
    if (FT_Init_FreeType(&ft_) != 0) ft_ = nullptr;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr) return;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcFontSet* set = FcFontSort(config, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    if (set == nullptr) return;
    for (int i = 0; i < set->nfont; ++i) {
      FcPattern* p = set->fonts[i];
      FcChar8* file = nullptr;
      FcCharSet* charset = nullptr;
      FcBool scalable = FcFalse, color = FcFalse;
      int index = 0;
      if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch ||
          FcPatternGetCharSet(p, FC_CHARSET, 0, &charset) != FcResultMatch) {
        continue;
      }
      FcPatternGetBool(p, FC_SCALABLE, 0, &scalable);
      FcPatternGetBool(p, FC_COLOR, 0, &color);
      FcPatternGetInteger(p, FC_INDEX, 0, &index);
      if (!scalable || color) continue;
      files_.emplace_back(reinterpret_cast<const char*>(file));
      indices_.push_back(index);
      charsets_.push_back(coverage(charset));
    }
    FcFontSetDestroy(set);
    FcConfigDestroy(config);
  }

  static Coverage coverage(FcCharSet* charset) {
    Coverage cover;
    FcChar32 map[FC_CHARSET_MAP_SIZE];
    FcChar32 next = 0;
    for (FcChar32 base = FcCharSetFirstPage(charset, map, &next); base != FC_CHARSET_DONE;
         base = FcCharSetNextPage(charset, map, &next)) {
      // Each page map covers 256 characters from `base`.
      std::array<uint32_t, 8>& bits = cover[base >> 8];
      for (int i = 0; i < 8; ++i) bits[static_cast<size_t>(i)] = map[i];
    }
    return cover;
  }

  FT_Library ft_ = nullptr;
  std::vector<std::string> files_;
  std::vector<int> indices_;
  std::vector<Coverage> charsets_;  // the characters each font holds
  std::unordered_map<char32_t, int> chosen_;
  std::map<std::pair<int, int>, std::pair<FT_Face, hb_font_t*>> faces_;
};

// A piece of the run in one font and at one embedding level.
struct Piece {
  size_t begin, end;
  int font;
  uint8_t level;
};

}  // namespace

bool drawing_available() { return true; }

bool bidi_levels(const std::u32string& line, std::vector<uint8_t>& levels, bool* rtl_paragraph) {
  const auto n = static_cast<FriBidiStrIndex>(line.size());
  levels.assign(line.size(), 0);
  *rtl_paragraph = false;
  if (n == 0) return true;
  const auto* text = reinterpret_cast<const FriBidiChar*>(line.data());
  std::vector<FriBidiCharType> types(line.size());
  std::vector<FriBidiBracketType> brackets(line.size());
  std::vector<FriBidiLevel> lv(line.size());
  fribidi_get_bidi_types(text, n, types.data());
  fribidi_get_bracket_types(text, n, types.data(), brackets.data());
  FriBidiParType base = FRIBIDI_PAR_ON;
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base, lv.data()) ==
      0) {
    return false;
  }
  for (size_t i = 0; i < line.size(); ++i) levels[i] = static_cast<uint8_t>(lv[i]);
  *rtl_paragraph = FRIBIDI_IS_RTL(base);
  return true;
}

char32_t compose_pair(char32_t a, char32_t b) {
  hb_codepoint_t ab = 0;
  return hb_unicode_compose(hb_unicode_funcs_get_default(), a, b, &ab) ? ab : 0;
}

std::string drawing_font_for(char32_t c) {
  Fonts& fonts = Fonts::get();
  std::lock_guard<std::mutex> lock(fonts.mu);
  const int f = fonts.font_for(c);
  return f < 0 ? std::string() : fonts.file(f);
}

bool draw_run(const std::u32string& text, const std::vector<uint8_t>& levels, bool font_b,
              Band& out, std::string* reason) {
  Fonts& fonts = Fonts::get();
  std::lock_guard<std::mutex> lock(fonts.mu);
  const int px = font_b ? kDrawPixelsB : kDrawPixelsA;
  const int baseline = font_b ? kDrawBaselineB : kDrawBaselineA;

  // Each character in the font of the one before while that font holds it
  // (spaces and marks stay with their letters), else in the first that does.
  std::vector<Piece> pieces;
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t level = i < levels.size() ? levels[i] : 0;
    int font = -1;
    if (!pieces.empty() && fonts.holds(pieces.back().font, text[i])) font = pieces.back().font;
    if (font < 0) font = fonts.font_for(text[i]);
    if (font < 0 && default_ignorable(text[i])) {
      if (!pieces.empty()) pieces.back().end = i + 1;  // shaped with its neighbour
      continue;
    }
    if (font < 0) {
      if (reason != nullptr) *reason = "no font holds " + code_point(text[i]);
      return false;
    }
    if (!pieces.empty() && pieces.back().font == font && pieces.back().level == level) {
      pieces.back().end = i + 1;
    } else {
      pieces.push_back({i, i + 1, font, level});
    }
  }
  // Visual order: from the highest level down to the lowest odd one, each
  // sequence of pieces at that level or above is reversed.
  uint8_t highest = 0, lowest_odd = 255;
  for (const Piece& p : pieces) {
    highest = std::max(highest, p.level);
    if (p.level & 1) lowest_odd = std::min(lowest_odd, p.level);
  }
  for (int level = highest; level >= lowest_odd && level > 0; --level) {
    for (size_t i = 0; i < pieces.size();) {
      if (pieces[i].level < level) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < pieces.size() && pieces[j].level >= level) ++j;
      std::reverse(pieces.begin() + static_cast<long>(i), pieces.begin() + static_cast<long>(j));
      i = j;
    }
  }

  struct Placed {
    FT_Face face;
    unsigned glyph;
    long x, y;  // 26.6
  };
  std::vector<Placed> glyphs;
  long pen = 0;
  hb_buffer_t* buffer = hb_buffer_create();
  for (const Piece& p : pieces) {
    FT_Face face = nullptr;
    hb_font_t* hb = nullptr;
    if (!fonts.face(p.font, px, &face, &hb)) {
      hb_buffer_destroy(buffer);
      if (reason != nullptr) *reason = "cannot open the font " + fonts.file(p.font);
      return false;
    }
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(text.data()),
                        static_cast<int>(text.size()), static_cast<unsigned>(p.begin),
                        static_cast<int>(p.end - p.begin));
    hb_buffer_set_direction(buffer, (p.level & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(hb, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    for (unsigned g = 0; g < count; ++g) {
      glyphs.push_back({face, info[g].codepoint, pen + pos[g].x_offset, pos[g].y_offset});
      pen += pos[g].x_advance;
    }
  }
  hb_buffer_destroy(buffer);

  out.width = std::max(1, static_cast<int>((pen + 63) / 64));
  out.height = kBandRows;
  out.dots.assign(static_cast<size_t>(out.width) * kBandRows, 0);
  for (const Placed& g : glyphs) {
    if (FT_Load_Glyph(g.face, g.glyph, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) continue;
    const FT_GlyphSlot slot = g.face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    const long left = (g.x + 32) / 64 + slot->bitmap_left;
    const long top = baseline - (g.y + 32) / 64 - slot->bitmap_top;
    for (unsigned y = 0; y < bm.rows; ++y) {
      const long row = top + static_cast<long>(y);
      if (row < 0 || row >= kBandRows) continue;
      const unsigned char* src = bm.buffer + static_cast<long>(y) * bm.pitch;
      for (unsigned x = 0; x < bm.width; ++x) {
        const long col = left + static_cast<long>(x);
        if (col < 0 || col >= out.width) continue;
        const bool on = bm.pixel_mode == FT_PIXEL_MODE_MONO ? ((src[x >> 3] >> (7 - (x & 7))) & 1)
                                                            : src[x] >= 128;
        if (on) out.dots[static_cast<size_t>(row * out.width + col)] = 1;
      }
    }
  }
  return true;
}

}  // namespace quillmar
