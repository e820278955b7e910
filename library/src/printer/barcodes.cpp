// The printer object's linear barcodes: GS k m n data, each symbology's data
// checked (characters, length, check digit) before anything is sent; drawn
// as a raster picture where the model has no GS k.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/escpos.h"
#include "core/models.h"
#include "core/raster.h"
#include "core/symbol_drawing.h"
#include "printer/call_bytes.h"
#include "printer/option_tables.h"
#include "printer/printer.h"

using namespace quillmar;

namespace quillmar {
namespace {

// --- Barcodes ---------------------------------------------------------------

struct Symbology {
  const char* name;
  uint8_t m;            // GS k m, the length-prefixed form
  const char* charset;  // allowed bytes (nullptr: any 0-127)
  int min_length, max_length;
  bool even_length;    // ITF pairs
  int check_digit_at;  // a length at which the last digit is the check digit (UPC-A 12, ...)
  int other_check_at;
};

constexpr const char* kDigits = "0123456789";
constexpr Symbology kSymbologies[] = {
    {"upc-a", 65, kDigits, 11, 12, false, 12, 0},
    {"upc-e", 66, kDigits, 6, 12, false, 0, 0},
    {"ean13", 67, kDigits, 12, 13, false, 13, 0},
    {"ean8", 68, kDigits, 7, 8, false, 8, 0},
    {"code39", 69, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./", 1, 255, false, 0, 0},
    {"itf", 70, kDigits, 2, 254, true, 0, 0},
    {"codabar", 71, "0123456789ABCDabcd$+-./:", 2, 255, false, 0, 0},
    {"code93", 72, nullptr, 1, 255, false, 0, 0},
    {"code128", 73, nullptr, 2, 255, false, 0, 0},
};

// Symbology names compare without case and without '-' or '_' ("EAN13",
// "ean-13", "UPC_A" are ean13, ean13 and upc-a).
bool same_symbology(const char* name, const char* given) {
  auto next = [](const char*& p) {
    while (*p == '-' || *p == '_') ++p;
    const char c = *p;
    if (c != '\0') ++p;
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  for (;;) {
    const char a = next(name), b = next(given);
    if (a != b) return false;
    if (a == '\0') return true;
  }
}

// The check digit of UPC/EAN data (all digits but the last).
int check_digit(std::string_view digits) {
  int sum = 0;
  const size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    const int d = digits[n - 1 - i] - '0';
    sum += (i % 2 == 0) ? d * 3 : d;
  }
  return (10 - sum % 10) % 10;
}

// Code 128 data as GS k 73 takes it: "{A", "{B" or "{C" first, then bytes
// of the code set in force (A 00-5F, B 20-7F, C 0-99, one byte a pair of
// digits); "{" and a letter switches the set ({A {B {C}, shifts ({S) or is a
// function character ({1 to {4); "{{" is "{" itself in sets A and B.
bool check_code128(const std::string& d, std::string* reason) {
  if (d.size() < 2 || d[0] != '{' || std::strchr("ABC", d[1]) == nullptr || d[1] == '\0') {
    *reason = "code128 data refused: it starts with {A, {B or {C (or with neither, for {B)";
    return false;
  }
  char set = d[1];
  for (size_t i = 2; i < d.size(); ++i) {
    const auto c = static_cast<uint8_t>(d[i]);
    if (c == '{') {
      const char k = i + 1 < d.size() ? d[++i] : '\0';
      if (k == 'A' || k == 'B' || k == 'C') {
        set = k;
        continue;
      }
      if ((k != '\0' && std::strchr("S1234", k) != nullptr) || (k == '{' && set != 'C')) continue;
      *reason = "code128 data refused: \"{" + std::string(k == '\0' ? "" : std::string(1, k)) +
                "\" at byte " + std::to_string(i) + " is no code (give {A, {B, {C, {S, {1 to {4" +
                (set != 'C' ? " or {{" : "") + ")";
      return false;
    }
    const bool ok = set == 'C' ? c <= 99 : set == 'A' ? c <= 0x5F : c >= 0x20 && c <= 0x7F;
    if (!ok) {
      char byte[8];
      std::snprintf(byte, sizeof byte, "%02X", c);
      *reason = std::string("code128 data refused: the byte ") + byte + " at byte " +
                std::to_string(i) + " is no character of code set " + set +
                (set == 'C' ? " (one byte 0 to 99 a pair of digits)" : "");
      return false;
    }
  }
  return true;
}

bool check_barcode(const Symbology& s, std::string& data, std::string* reason) {
  const bool code128 = std::strcmp(s.name, "code128") == 0;
  if (code128 && (data.empty() || data[0] != '{')) {
    data = "{B" + data;  // code set B unless the data chooses
  }
  if (code128 && !check_code128(data, reason)) return false;
  for (char c : code128 ? std::string_view() : std::string_view(data)) {
    const bool ok = s.charset != nullptr ? std::strchr(s.charset, c) != nullptr && c != '\0'
                                         : static_cast<unsigned char>(c) < 128;
    if (!ok) {
      *reason = std::string(s.name) + " data \"" + data + "\" refused: '" + std::string(1, c) +
                "' is no character of " + s.name + (s.charset == kDigits ? " (digits only)" : "");
      return false;
    }
  }
  const int n = static_cast<int>(data.size());
  if (n < s.min_length || n > s.max_length || (s.even_length && n % 2 != 0)) {
    *reason = std::string(s.name) + " data of " + std::to_string(n) +
              " characters refused: " + (s.even_length ? "an even number of digits, " : "") +
              std::to_string(s.min_length) + " to " + std::to_string(s.max_length);
    return false;
  }
  if (s.check_digit_at != 0 && n == s.check_digit_at) {
    const int want = check_digit(std::string_view(data).substr(0, data.size() - 1));
    if (data.back() - '0' != want) {
      *reason = std::string(s.name) + " data \"" + data + "\" refused: its check digit is " +
                std::string(1, data.back()) + ", the digits give " + std::to_string(want);
      return false;
    }
  }
  if (std::strcmp(s.name, "codabar") == 0) {
    auto start_stop = [](char c) { return std::strchr("ABCDabcd", c) != nullptr; };
    if (!start_stop(data.front()) || !start_stop(data.back())) {
      *reason = "codabar data \"" + data + "\" refused: it starts and ends with A, B, C or D";
      return false;
    }
  }
  return true;
}

}  // namespace
}  // namespace quillmar

extern "C" {

QM_API int qm_barcode(qm_printer* p, const char* symbology, const char* data, const char* options) {
  if (data == nullptr) {
    return call(p, "qm_barcode",
                [&]() -> int { return fail(p, QM_EINVAL, "NULL barcode refused"); });
  }
  return qm_barcode_data(p, symbology, data, std::strlen(data), options);
}

QM_API int qm_barcode_data(qm_printer* p, const char* symbology, const void* data, size_t n,
                           const char* options) {
  return call(p, "qm_barcode", [&]() -> int {
    if (symbology == nullptr || data == nullptr) return fail(p, QM_EINVAL, "NULL barcode refused");
    // No GS k on this model: the barcode drawn as a raster picture, where
    // the model has those.
    const bool drawn = !has_feature(*p->profile, model_database::kBarcodeB);
    if (drawn && !has_feature(*p->profile, model_database::kRaster)) {
      return fail(p, QM_ENOSUPPORT,
                  p->target + ": " + profile_label(*p->profile) +
                      " has neither a barcode command (GS k) nor raster pictures");
    }
    if (n > 255) {
      return fail(p, QM_EINVAL,
                  "barcode data of " + std::to_string(n) + " bytes refused: at most 255");
    }
    const Symbology* s = nullptr;
    for (const Symbology& k : kSymbologies) {
      if (same_symbology(k.name, symbology)) s = &k;
    }
    if (s == nullptr) {
      std::string names;
      for (const Symbology& k : kSymbologies)
        names += (names.empty() ? "" : ", ") + std::string(k.name);
      return fail(p, QM_EINVAL,
                  "symbology \"" + std::string(symbology) + "\" refused (known: " + names + ")");
    }
    OptionValues v;
    if (read_or_fail(p, kBarcodeOptions, options, &v) != QM_OK) return QM_EINVAL;
    const int height = v.get(kBarcodeHeight), width = v.get(kBarcodeWidth);
    const int hri = v.get(kBarcodeHri), align = v.get(kBarcodeAlign);
    std::string reason;
    // Kept per thread, like the option list: no allocation for the data.
    thread_local std::string d;
    d.assign(static_cast<const char*>(data), n);
    if (!check_barcode(*s, d, &reason)) return fail(p, QM_EINVAL, reason);
    Bytes body, out;
    if (drawn) {
      raster::Dots dots;
      if (!draw_barcode(s->m, d.data(), d.size(), width, height, hri, &dots, &reason)) {
        return fail(p, symbol_drawing_available() ? QM_EINVAL : QM_ENOSUPPORT,
                    p->target + ": " + profile_label(*p->profile) +
                        " has no barcode command (GS k), and " + reason);
      }
      if (dots.width > p->paper_dots) {
        return fail(p, QM_EINVAL,
                    std::string(s->name) + " barcode of " + std::to_string(dots.width) +
                        " dots refused: the paper holds " + std::to_string(p->paper_dots) +
                        "; give a smaller width= or less data");
      }
      return emit_drawn(p, dots, align);
    }
    put(body, command::bar_height(static_cast<uint8_t>(height)));
    put(body, command::bar_width(static_cast<uint8_t>(width)));
    put(body, command::hri_position(static_cast<uint8_t>(hri)));
    put(body, command::barcode_counted(s->m, static_cast<uint8_t>(d.size())));
    body.insert(body.end(), d.begin(), d.end());
    aligned(out, p, align, body);
    return emit(p, out);
  });
}

}  // extern "C"
