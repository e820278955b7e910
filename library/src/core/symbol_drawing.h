// Symbols drawn as pictures, for printers without the native command (a
// database model without QR, GS k or PDF417): the symbol's modules as dots.
// POSIX builds draw through zint; the Windows build has none, and every
// drawing call there fails with the reason.
#pragma once

#include <cstddef>
#include <string>

#include "core/raster.h"

namespace quillmar {

// Whether this build can draw symbols.
bool symbol_drawing_available();

// The QR code of `data` at error level 0..3 (L, M, Q, H), model 2: false
// with the reason when it cannot be drawn.
bool draw_qr(const char* data, size_t n, int level, int module, raster::Dots* out,
             std::string* reason);

// The linear barcode GS k m would print (m 65 UPC-A to 73 Code 128), from
// the data GS k takes (checked already; Code 128's "{A", "{B", "{C" sets and
// "{{" read as GS k reads them): bars `module` dots a narrow bar and
// `height` dots high, with quiet zones; the human-readable text (as GS H n:
// 0 none, 1 above, 2 below, 3 both) in zint's own raster font.
bool draw_barcode(int m, const char* data, size_t n, int module, int height, int hri,
                  raster::Dots* out, std::string* reason);

// A PDF417 symbol of `columns` data columns (0: as the data needs) at error
// level 0..8, its modules `module` dots wide and `ratio` times as high.
bool draw_pdf417(const void* data, size_t n, int columns, int level, int module, int ratio,
                 raster::Dots* out, std::string* reason);

// An ECC 200 DataMatrix of `rows` x `cols` modules (0: as the data needs),
// `module` dots a module.
bool draw_datamatrix(const void* data, size_t n, int rows, int cols, int module, raster::Dots* out,
                     std::string* reason);

}  // namespace quillmar
