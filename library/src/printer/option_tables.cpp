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

constexpr OptionKind I = OptionKind::kInteger, W = OptionKind::kWord, F = OptionKind::kFlag,
                     T = OptionKind::kText;

// The ESC a bytes, by their words' index.
constexpr const char* kAlignWords = "left|center/centre|right";
#define ALIGN_ROW(meaning) \
  { "align", W, 0, 0, kAlignWords, -1, 0, "the current alignment", meaning }

constexpr OptionSpec kOpen[] = {
    {"model", T, 0, 0, "", 0, 0, "none: profile= decides",
     "a printer model (quillmar models lists them), or auto: ask the printer"},
    {"profile", I, 0, 3, "", 0, 0, nullptr, "the model profile, as quillmar.h's modelo"},
    {"paper", W, 0, 0, "80|58", 0, 0, nullptr, "the paper width in mm (576 or 384 dots)"},
    {"baud", I, 1200, 921600, "", 0, 0, "the profile's", "the serial speed in bit/s"},
    {"flow", W, 0, 0, "none|rtscts|xonxoff", 0, 0, nullptr, "serial flow control"},
    {"timeout", I, 1, 600000, "", -1, 0, "3000 to connect, 2000 for replies",
     "the connect and status-reply deadline in ms"},
    {"reply", T, 0, 0, "", 0, 0, "16 12 12",
     "memory: the bytes a status query is answered with (DLE EOT 1, 2, 4), or none"},
    {"text", W, 0, 0, "auto|printer-only|draw", 0, 0, nullptr,
     "how text no code table holds is printed"},
    {"double-byte", W, 0, 0, "none|gb18030|big5|shift_jis|euc-kr", 0, 0, "the profile's",
     "the printer's double-byte mode (FS &)"},
};

constexpr OptionSpec kStyle[] = {
    {"reset", F, 0, 0, "", 0, 0, nullptr, "ESC @: every mode to its power-on value first"},
    {"bold", F, 0, 0, "", 0, 0, "unchanged", "bold (ESC E)"},
    {"underline", I, 0, 2, "", 0, 0, "unchanged", "underlined, 1 or 2 dots thick (ESC -)"},
    {"font", W, 0, 0, "a|b", 0, 0, "unchanged", "font A or B (ESC M)"},
    {"align", W, 0, 0, kAlignWords, 0, 0, "unchanged", "the justification (ESC a)"},
    {"width", I, 1, 8, "", 0, 0, "unchanged", "characters N times as wide (GS !)"},
    {"height", I, 1, 8, "", 0, 0, "unchanged", "characters N times as tall (GS !)"},
    {"reverse", F, 0, 0, "", 0, 0, "unchanged", "white on black (GS B)"},
    {"upside_down", F, 0, 0, "", 0, 0, "unchanged", "printed upside down (ESC {)"},
    {"spacing", I, 0, 255, "default", 0, -2, "unchanged",
     "line spacing in dots (ESC 3), or default (ESC 2)"},
};

constexpr OptionSpec kPicture[] = {
    {"dither", W, 0, 0, "floyd|threshold|ordered", 0, 0, nullptr, "how grey becomes dots"},
    {"threshold", I, 0, 255, "", 128, 0, nullptr, "the grey below which a dot is black"},
    {"width", I, 1, kPaperWidth, "", 0, 0, "the picture's own",
     "scale to N dots wide, the height in proportion"},
    {"fit", F, 0, 0, "", 0, 0, nullptr, "scale down to the paper when wider"},
    ALIGN_ROW("where it prints"),
};

constexpr OptionSpec kLogo[] = {
    {"mode", W, 0, 0, "normal|double-width|double-height|quadruple", 0, 0, nullptr,
     "the image's size"},
    ALIGN_ROW("where it prints"),
};

constexpr OptionSpec kBarcode[] = {
    {"height", I, 1, 255, "", 80, 0, nullptr, "the bars' height in dots (GS h)"},
    {"width", I, 2, 6, "", 3, 0, nullptr, "the module width in dots (GS w)"},
    {"hri", W, 0, 0, "none|above|below|both", 2, 0, nullptr,
     "where the human-readable digits go (GS H)"},
    ALIGN_ROW("where it prints"),
};

constexpr OptionSpec kQr[] = {
    {"size", I, 1, 16, "", 4, 0, nullptr, "the module size in dots"},
    {"level", W, 0, 0, "L|M|Q|H", 1, 0, nullptr, "the error correction level"},
    {"model", I, 1, 2, "", 2, 0, nullptr, "the QR model"},
    {"dialect", W, 0, 0, "gs|escz", 0, 0, nullptr, "GS ( k, or GS Z / ESC Z"},
    ALIGN_ROW("where it prints"),
};

constexpr OptionSpec kPdf417[] = {
    {"columns", I, 1, 30, "", 4, 0, nullptr, "the data columns"},
    {"ratio", I, 1, 6, "", 3, 0, nullptr, "the module's height to its width"},
    {"level", I, 0, 8, "", 2, 0, nullptr, "the error correction level"},
    ALIGN_ROW("where it prints"),
};

constexpr OptionSpec kDataMatrix[] = {
    {"height", I, 0, 144, "", 0, 0, nullptr, "the symbol's rows (0: as the data needs)"},
    {"width", I, 0, 144, "", 0, 0, nullptr, "the symbol's columns (0: as the data needs)"},
    {"size", I, 1, 7, "", 3, 0, nullptr, "the module size in dots"},
    ALIGN_ROW("where it prints"),
};

constexpr OptionSpec kStatusAsk[] = {
    {"ask", W, 0, 0, "profile|real-time", 0, 0, nullptr,
     "the profile's status requests, or DLE EOT 1, 2 and 4 whatever it asks"},
};

#undef ALIGN_ROW

template <size_t N>
constexpr CallOptions table(const char* call, const OptionSpec (&specs)[N], size_t rows) {
  return CallOptions{call, specs, rows};
}

}  // namespace

static_assert(std::size(kOpen) == kOpenRows && std::size(kStyle) == kStyleRows &&
              std::size(kPicture) == kPictureRows && std::size(kLogo) == kLogoRows &&
              std::size(kBarcode) == kBarcodeRows && std::size(kQr) == kQrRows &&
              std::size(kPdf417) == kPdf417Rows && std::size(kDataMatrix) == kDataMatrixRows &&
              std::size(kStatusAsk) == kStatusAskRows);
static_assert(kOpenRows <= OptionValues::kMax && kStyleRows <= OptionValues::kMax &&
                  kPictureRows <= OptionValues::kMax,
              "OptionValues holds every row of the largest tables");
static_assert(kPictureAlign == kPictureRows - 1, "qm_store_logos takes every row but align");

const CallOptions kOpenOptions = table("qm_open", kOpen, kOpenRows);
const CallOptions kStyleOptions = table("qm_style", kStyle, kStyleRows);
const CallOptions kImageOptions = table("qm_image", kPicture, kPictureRows);
const CallOptions kStoreLogosOptions = table("qm_store_logos", kPicture, kPictureAlign);
const CallOptions kLogoOptions = table("qm_logo", kLogo, kLogoRows);
const CallOptions kBarcodeOptions = table("qm_barcode", kBarcode, kBarcodeRows);
const CallOptions kQrOptions = table("qm_qr", kQr, kQrRows);
const CallOptions kPdf417Options = table("qm_pdf417", kPdf417, kPdf417Rows);
const CallOptions kDataMatrixOptions = table("qm_datamatrix", kDataMatrix, kDataMatrixRows);
const CallOptions kStatusAskOptions = table("qm_status_ask", kStatusAsk, kStatusAskRows);

namespace {

const CallOptions* const kTables[] = {
    &kOpenOptions,    &kStyleOptions, &kImageOptions,  &kStoreLogosOptions, &kLogoOptions,
    &kBarcodeOptions, &kQrOptions,    &kPdf417Options, &kDataMatrixOptions, &kStatusAskOptions};

// Each row's default in words, made once and kept for the library's life
// (qm_option_info's strings stay valid).
const char* default_text(size_t table, size_t row) {
  static const std::vector<std::vector<std::string>> texts = [] {
    std::vector<std::vector<std::string>> all;
    for (const CallOptions* t : kTables) {
      all.emplace_back();
      for (size_t i = 0; i < t->count; ++i) all.back().push_back(default_words(t->specs[i]));
    }
    return all;
  }();
  return texts[table][row].c_str();
}

void describe(const CallOptions& t, const OptionSpec& s, const char* default_value,
              qm_option_info* out) {
  out->call = t.call;
  out->key = s.key;
  out->kind = s.kind == OptionKind::kInteger ? QM_OPTION_INTEGER
              : s.kind == OptionKind::kWord  ? QM_OPTION_WORD
              : s.kind == OptionKind::kFlag  ? QM_OPTION_FLAG
                                             : QM_OPTION_TEXT;
  out->lo = s.kind == OptionKind::kInteger ? s.lo : 0;
  out->hi = s.kind == OptionKind::kInteger ? (s.hi == kPaperWidth ? 0 : s.hi) : 0;
  out->words = s.words;
  out->default_value = default_value;
  out->meaning = s.meaning;
}

}  // namespace
}  // namespace quillmar

using namespace quillmar;

extern "C" {

QM_API int qm_option_at(const char* call, int index, qm_option_info* out) {
  if (out == nullptr || index < 0) return QM_EINVAL;
  // qm_barcode_data reads qm_barcode's options.
  if (call != nullptr && std::strcmp(call, "qm_barcode_data") == 0) call = "qm_barcode";
  size_t left = static_cast<size_t>(index);
  for (size_t k = 0; k < std::size(kTables); ++k) {
    const CallOptions& t = *kTables[k];
    if (call != nullptr && std::strcmp(call, t.call) != 0) continue;
    if (left < t.count) {
      try {
        describe(t, t.specs[left], default_text(k, left), out);
      } catch (const std::bad_alloc&) {
        return QM_ENOMEM;
      }
      return QM_OK;
    }
    left -= t.count;
  }
  return QM_EINVAL;
}

QM_API int qm_option_range(const char* key, long* lo, long* hi) {
  if (key == nullptr) return QM_EINVAL;
  for (size_t i = 0; i < kOpenOptions.count; ++i) {
    const OptionSpec& s = kOpenOptions.specs[i];
    if (s.kind != OptionKind::kInteger || std::strcmp(key, s.key) != 0) continue;
    if (lo != nullptr) *lo = s.lo;
    if (hi != nullptr) *hi = s.hi;
    return QM_OK;
  }
  return QM_EINVAL;
}

}  // extern "C"
