#include "core/symbol_drawing.h"

namespace quillmar {

bool symbol_drawing_available() { return false; }

bool draw_qr(const char*, size_t, int, int, raster::Dots*, std::string* reason) {
  *reason = "this build cannot draw QR codes (no zint)";
  return false;
}

}  // namespace quillmar
