// QR codes drawn as pictures, for printers without the native command (a
// database model without QR): the symbol's modules as dots, `module` dots a
// side. POSIX builds draw through zint; the Windows build has none.
#pragma once

#include <cstddef>
#include <string>

#include "core/raster.h"

namespace quillmar {

// Whether this build can draw QR codes.
bool symbol_drawing_available();

// The QR code of `data` at error level 0..3 (L, M, Q, H), model 2: false
// with the reason when it cannot be drawn.
bool draw_qr(const char* data, size_t n, int level, int module, raster::Dots* out,
             std::string* reason);

}  // namespace quillmar
