// The printer calls' options: one table a call, read by read_options (which
// writes every refusal from them) and given out by qm_option_at and
// qm_option_range. A range or a word list is written here only.
#include "printer/option_tables.h"

#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "quillmar_printer.h"

namespace quillmar {
namespace {

// The rows' kinds. A row's default is the value the call takes without the
// key, written out by qm_option_at; said() gives it in words instead where it
// is no value ("the profile's").
constexpr OptionRow number(const char* key, long lo, long hi, long initial, const char* meaning) {
  // The values follow OptionRow's member order. words is "" and not null because read_value looks
  // at its first character. initial may lie outside [lo, hi]: timeout starts at -1 with a range
  // from 1, a value no caller can give.
  return {key, OptionKind::kInteger, lo, hi, "", initial, 0, nullptr, meaning};
}
// initial is an index into list, counted from 0: hri's 2 in "none|above|below|both" is below.
// Reordering a list therefore changes both the default and the numbers the calls receive.
constexpr OptionRow words(const char* key, const char* list, long initial, const char* meaning) {
  return {key, OptionKind::kWord, 0, 0, list, initial, 0, nullptr, meaning};
}
// The initial 0 is written out as "off" unless said() replaces it.
constexpr OptionRow flag(const char* key, const char* meaning) {
  return {key, OptionKind::kFlag, 0, 0, "", 0, 0, nullptr, meaning};
}
// A text row has no number to write out, so its default must come in words through shown;
// default_words would give "" without it.
constexpr OptionRow text(const char* key, const char* shown, const char* meaning) {
  return {key, OptionKind::kText, 0, 0, "", 0, 0, shown, meaning};
}
// The row comes in by value, so only the copy returned is changed. The words affect what is shown
// as the default, not the initial value a call reads.
constexpr OptionRow said(OptionRow s, const char* shown) {
  s.shown = shown;
  return s;
}

// The ESC a bytes, by their words' index.
constexpr const char* kAlignWords = "left|center/centre|right";

// Where a symbol or picture prints: -1 where the key is not given.
constexpr OptionRow kPlaced =
    said(words("align", kAlignWords, -1, "where it prints"), "the current alignment");

// The rows must stand in OpenRow's order, because values are fetched by index. The assertion below
// compares the counts only, so two rows swapped here would still compile and each would be read as
// the other.
constexpr OptionRow kOpen[] = {
    text("model", "none: profile= decides",
         "a printer model (quillmar models lists them), or auto: ask the printer"),
    number("profile", 0, 3, 0, "the model profile, as quillmar.h's modelo"),
    words("paper", "80|58", 0, "the paper width in mm (576 or 384 dots)"),
    said(number("baud", 1200, 921600, 0, "the serial speed in bit/s"), "the profile's"),
    words("flow", "none|rtscts|xonxoff", 0, "serial flow control"),
    said(number("timeout", 1, 600000, -1, "the connect and status-reply deadline in ms"),
         "3000 to connect, 2000 for replies"),
    text("reply", "16 12 12",
         "memory: the bytes a status query is answered with (DLE EOT 1, 2, 4), or none"),
    words("text", "auto|printer-only|draw", 0, "how text no code table holds is printed"),
    said(words("double-byte", "none|gb18030|big5|shift_jis|euc-kr", 0,
               "the printer's double-byte mode (FS &)"),
         "the profile's"),
};

// A style not given stays as it is.
constexpr OptionRow kStyle[] = {
    flag("reset", "ESC @: every mode to its power-on value first"),
    said(flag("bold", "bold (ESC E)"), "unchanged"),
    said(number("underline", 0, 2, 0, "underlined, 1 or 2 dots thick (ESC -)"), "unchanged"),
    said(words("font", "a|b", 0, "font A or B (ESC M)"), "unchanged"),
    said(words("align", kAlignWords, 0, "the justification (ESC a)"), "unchanged"),
    said(number("width", 1, 8, 0, "characters N times as wide (GS !)"), "unchanged"),
    said(number("height", 1, 8, 0, "characters N times as tall (GS !)"), "unchanged"),
    said(flag("reverse", "white on black (GS B)"), "unchanged"),
    said(flag("upside_down", "printed upside down (ESC {)"), "unchanged"),
    // A number of dots, or the word default (ESC 2), read as -2.
    {"spacing", OptionKind::kInteger, 0, 255, "default", 0, -2, "unchanged",
     "line spacing in dots (ESC 3), or default (ESC 2)"},
};

// The -1 in width's row is a marker for the paper width, which read_value replaces with the
// printer's dots: on 576 dots width=600 is refused. align has to stay last, since qm_store_logos
// uses the rows before it.
constexpr OptionRow kPicture[] = {
    words("dither", "floyd|threshold|ordered", 0, "how grey becomes dots"),
    number("threshold", 0, 255, 128, "the grey below which a dot is black"),
    said(number("width", 1, kPaperWidth, 0, "scale to N dots wide, the height in proportion"),
         "the picture's own"),
    flag("fit", "scale down to the paper when wider"),
    kPlaced,
};

// The shared align row starts at -1 because 0 is already the index of left; that keeps a missing
// align apart from align=left.
constexpr OptionRow kLogo[] = {
    words("mode", "normal|double-width|double-height|quadruple", 0, "the image's size"),
    kPlaced,
};

// Without options a call reads a height of 80, a width of 3, index 2 (below) for hri and -1 for
// align.
constexpr OptionRow kBarcode[] = {
    number("height", 1, 255, 80, "the bars' height in dots (GS h)"),
    number("width", 2, 6, 3, "the module width in dots (GS w)"),
    words("hri", "none|above|below|both", 2, "where the human-readable digits go (GS H)"),
    kPlaced,
};

// level's initial 1 is the index of M, while size and model hold the numbers themselves.
constexpr OptionRow kQr[] = {
    number("size", 1, 16, 4, "the module size in dots"),
    words("level", "L|M|Q|H", 1, "the error correction level"),
    number("model", 1, 2, 2, "the QR model"),
    words("dialect", "gs|escz", 0, "GS ( k, or GS Z / ESC Z"),
    kPlaced,
};

// level accepts 0 as a real value, so a caller of this table must not take 0 for a level that was
// not given.
constexpr OptionRow kPdf417[] = {
    number("columns", 1, 30, 4, "the data columns"),
    number("ratio", 1, 6, 3, "the module's height to its width"),
    number("level", 0, 8, 2, "the error correction level"),
    kPlaced,
};

// 0 lies within both ranges, so height=0 reads the same as no height; only has() tells the two
// apart.
constexpr OptionRow kDataMatrix[] = {
    number("height", 0, 144, 0, "the symbol's rows (0: as the data needs)"),
    number("width", 0, 144, 0, "the symbol's columns (0: as the data needs)"),
    number("size", 1, 7, 3, "the module size in dots"),
    kPlaced,
};

// The call receives index 0 for profile and 1 for real-time.
constexpr OptionRow kStatusAsk[] = {
    words("ask", "profile|real-time", 0,
          "the profile's status requests, or DLE EOT 1, 2 and 4 whatever it asks"),
};

// The array's size N is deduced but the count comes from rows, which lets a table offer just the
// first rows of an array. rows must not exceed N.
template <size_t N>
constexpr CallOptions table(const char* call, const OptionRow (&entries)[N], size_t rows) {
  return CallOptions{call, entries, rows};
}

}  // namespace

// Ties each array to its enum: a row added to one without the other stops the build instead of
// shifting the indices the calls read by.
static_assert(std::size(kOpen) == kOpenRows && std::size(kStyle) == kStyleRows &&
              std::size(kPicture) == kPictureRows && std::size(kLogo) == kLogoRows &&
              std::size(kBarcode) == kBarcodeRows && std::size(kQr) == kQrRows &&
              std::size(kPdf417) == kPdf417Rows && std::size(kDataMatrix) == kDataMatrixRows &&
              std::size(kStatusAsk) == kStatusAskRows);
// read_options stores at value[o.entry] without a bound of its own, so a table must not outgrow
// kMax. The longest is qm_style's, with 10 rows of the 12 allowed.
static_assert(kOpenRows <= OptionValues::kMax && kStyleRows <= OptionValues::kMax &&
                  kPictureRows <= OptionValues::kMax,
              "OptionValues holds every row of the largest tables");
// A row added after align would otherwise slip out of qm_store_logos's table, or align would slip
// in.
static_assert(kPictureAlign == kPictureRows - 1, "qm_store_logos takes every row but align");

// The header's extern declarations give these const objects external linkage. Their initialisers
// are constant expressions, so the tables are ready before any code runs.
const CallOptions kOpenOptions = table("qm_open", kOpen, kOpenRows);
const CallOptions kStyleOptions = table("qm_style", kStyle, kStyleRows);
const CallOptions kImageOptions = table("qm_image", kPicture, kPictureRows);
// The same array cut to its first 4 rows, so PictureRow's indices hold for both calls and align=
// is refused here as an unknown option.
const CallOptions kStoreLogosOptions = table("qm_store_logos", kPicture, kPictureAlign);
const CallOptions kLogoOptions = table("qm_logo", kLogo, kLogoRows);
const CallOptions kBarcodeOptions = table("qm_barcode", kBarcode, kBarcodeRows);
const CallOptions kQrOptions = table("qm_qr", kQr, kQrRows);
const CallOptions kPdf417Options = table("qm_pdf417", kPdf417, kPdf417Rows);
const CallOptions kDataMatrixOptions = table("qm_datamatrix", kDataMatrix, kDataMatrixRows);
const CallOptions kStatusAskOptions = table("qm_status_ask", kStatusAsk, kStatusAskRows);

namespace {

// The order fixes the numbering qm_option_at gives without a call name. qm_open has 9 rows, so
// index 8 is its double-byte and index 9 is qm_style's reset.
const CallOptions* const kTables[] = {
    &kOpenOptions,    &kStyleOptions, &kImageOptions,  &kStoreLogosOptions, &kLogoOptions,
    &kBarcodeOptions, &kQrOptions,    &kPdf417Options, &kDataMatrixOptions, &kStatusAskOptions};

// Each row's default in words, made once and kept for the library's life
// (qm_option_info's strings stay valid).
const char* default_text(size_t table, size_t row) {
  // Built on the first call, under the language's guard for static locals, and never changed, so
  // the pointers handed out stay good. If memory runs out the exception leaves it unbuilt, and the
  // next call tries again.
  static const std::vector<std::vector<std::string>> texts = [] {
    std::vector<std::vector<std::string>> all;
    for (const CallOptions* t : kTables) {
      all.emplace_back();
      // Filled in the order of kTables and then of the rows, so the indices qm_option_at walks
      // with fit texts directly.
      for (size_t i = 0; i < t->count; ++i) all.back().push_back(default_words(t->entries[i]));
    }
    return all;
  }();
  return texts[table][row].c_str();
}

// Copies pointers only; they refer to literals and to the kept default texts, so the caller frees
// nothing.
void describe(const CallOptions& t, const OptionRow& s, const char* default_value,
              qm_option_info* out) {
  out->call = t.call;
  out->key = s.key;
  out->kind = s.kind == OptionKind::kInteger ? QM_OPTION_INTEGER
              : s.kind == OptionKind::kWord  ? QM_OPTION_WORD
              : s.kind == OptionKind::kFlag  ? QM_OPTION_FLAG
                                             : QM_OPTION_TEXT;
  out->lo = s.kind == OptionKind::kInteger ? s.lo : 0;
  // The paper width depends on the printer, so its -1 marker is given out as 0: for qm_image's
  // width a caller sees lo 1 and hi 0.
  out->hi = s.kind == OptionKind::kInteger ? (s.hi == kPaperWidth ? 0 : s.hi) : 0;
  out->words = s.words;
  out->default_value = default_value;
  out->meaning = s.meaning;
}

}  // namespace
}  // namespace quillmar

using namespace quillmar;

extern "C" {

// Meant to be walked from index 0 upwards until it returns QM_EINVAL, which marks the end. *out is
// written only on success.
QM_API int qm_option_at(const char* call, int index, qm_option_info* out) {
  if (out == nullptr || index < 0) return QM_EINVAL;
  // qm_barcode_data reads qm_barcode's options.
  if (call != nullptr && std::strcmp(call, "qm_barcode_data") == 0) call = "qm_barcode";
  size_t left = static_cast<size_t>(index);
  for (size_t k = 0; k < std::size(kTables); ++k) {
    const CallOptions& t = *kTables[k];
    // A table passed over here takes nothing off left, so with a call name the index counts within
    // that call's rows: 0 for qm_qr is size.
    if (call != nullptr && std::strcmp(call, t.call) != 0) continue;
    if (left < t.count) {
      try {
        describe(t, t.entries[left], default_text(k, left), out);
      } catch (const std::bad_alloc&) {
        // The first use builds the default texts and may run out of memory; the exception must not
        // cross the C interface.
        return QM_ENOMEM;
      }
      return QM_OK;
    }
    left -= t.count;
  }
  return QM_EINVAL;
}

// Looks at qm_open's integer rows only: "profile" gives 0 and 3, while "paper", a word option,
// gives QM_EINVAL. Either of lo and hi may be NULL when the caller wants just the other.
QM_API int qm_option_range(const char* key, long* lo, long* hi) {
  if (key == nullptr) return QM_EINVAL;
  for (size_t i = 0; i < kOpenOptions.count; ++i) {
    const OptionRow& s = kOpenOptions.entries[i];
    if (s.kind != OptionKind::kInteger || std::strcmp(key, s.key) != 0) continue;
    if (lo != nullptr) *lo = s.lo;
    if (hi != nullptr) *hi = s.hi;
    return QM_OK;
  }
  return QM_EINVAL;
}

}  // extern "C"
