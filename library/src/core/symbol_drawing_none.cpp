/*
 * Fails each drawing call with a reason and leaves the output dots untouched, for builds without
 * zint.
 */
#include "core/symbol_drawing.h"

namespace quillmar {

namespace {
// Shared by the barcode, PDF417 and DataMatrix calls; the QR call has its own wording.
constexpr const char* kNoZint = "this build cannot draw symbols (no zint)";
}

bool symbol_drawing_available() { return false; }

// The reason is written unconditionally, so it must not be null.
bool draw_qr(const char*, size_t, int, int, raster::Dots*, std::string* reason) {
  *reason = "this build cannot draw QR codes (no zint)";
  return false;
}

bool draw_barcode(int, const char*, size_t, int, int, int, raster::Dots*, std::string* reason) {
  *reason = kNoZint;
  return false;
}

bool draw_pdf417(const void*, size_t, int, int, int, int, raster::Dots*, std::string* reason) {
  *reason = kNoZint;
  return false;
}

bool draw_datamatrix(const void*, size_t, int, int, int, raster::Dots*, std::string* reason) {
  *reason = kNoZint;
  return false;
}

}  // namespace quillmar
