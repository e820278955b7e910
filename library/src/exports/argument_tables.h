// The argument tables of the printing commands, as data: each maps an
// export's argument to the byte its command takes. Every argument maps
// through one of them; a value outside a table's range (tested as unsigned
// after subtracting the range's first value, so every negative value too)
// takes the table's default.
#pragma once

#include <cstddef>
#include <cstdint>

#include "exports/build_rules.h"

namespace quillmar {

template <size_t N>
struct ArgumentTable {
  int32_t first;      // argument value of rows[0]
  uint8_t rows[N];    // bytes for first, first + 1, ...
  uint8_t otherwise;  // every other value

  constexpr uint8_t operator()(int32_t v) const {
    const uint32_t i = static_cast<uint32_t>(v) - static_cast<uint32_t>(first);
    return i < N ? rows[i] : otherwise;
  }
};

// Justification code: 0 left, 1 centre, anything else right (ESC a 0/1/2).
inline constexpr ArgumentTable<2> kJustification{0, {0, 1}, 2};

// A flag argument reduced to one byte.
constexpr uint8_t flag(int32_t v) { return v != 0 ? 1 : 0; }

// --- Text -------------------------------------------------------------------

// Line-spacing code to the ESC 3 argument. The steps are uneven, and every
// other code, 6 included, gives 21.
inline constexpr ArgumentTable<6> kLineSpacing{0, {32, 40, 48, 53, 64, 69}, 21};

// Format code to the ESC ! bit set: 1 font B, 2 no mode bit (plain font A),
// 3 emphasis, 4 double height, 5 double height and width; every other code,
// 0 included, underline.
inline constexpr ArgumentTable<5> kPrintMode{1, {0x01, 0x02, 0x08, 0x10, 0x30}, 0x80};

// --- Linear barcodes --------------------------------------------------------

// Symbology selector to the m of GS k, one column per form of the command.
// The NUL-terminated form reaches UPC-A .. CODABAR (0 to 6) and gives
// CODABAR past it; the length-prefixed form adds CODE93 (72) and CODE128
// (73), and gives GS1-128 (74) past them.
inline constexpr ArgumentTable<7> kSymbologyNulTerminated{0, {0, 1, 2, 3, 4, 5, 6}, 6};
inline constexpr ArgumentTable<9> kSymbologyLengthPrefixed =
    build::kEan8AndEan13Swapped ? ArgumentTable<9>{0, {65, 66, 68, 67, 69, 70, 71, 72, 73}, 74}
                                : ArgumentTable<9>{0, {65, 66, 67, 68, 69, 70, 71, 72, 73}, 74};

// Bar height selector to GS h dots, and module width selector to GS w: shared
// by the linear barcodes and Code 128.
inline constexpr ArgumentTable<2> kBarHeight{0, {32, 50}, 80};
inline constexpr ArgumentTable<2> kModuleWidth{1, {1, 2}, 3};

// Human-readable digits to GS H: 0 none, 1 above, 2 below, else both.
inline constexpr ArgumentTable<3> kHriPosition{0, {0, 1, 2}, 3};

// --- Two-dimensional symbols ------------------------------------------------

// Module size in dots, 1 to 6, else 7: QR codes of both methods and
// DataMatrix.
inline constexpr ArgumentTable<6> kSymbolModuleSize{1, {1, 2, 3, 4, 5, 6}, 7};

// QR parameters, one column per method. Method 1 (GS ( k) reads the model
// and level as the digits '1', '2' and '0' to '3', and takes any other model
// as model 2; method 2 (ESC Z) reads the level as the letters L M Q H and
// gets 0 for any model other than 1 and 2.
struct QrColumn {
  ArgumentTable<2> model;
  ArgumentTable<6> size;
  ArgumentTable<3> level;
};
inline constexpr QrColumn kQrMethod1{
    {1, {'1', '2'}, '2'}, kSymbolModuleSize, {0, {'0', '1', '2'}, '3'}};
inline constexpr QrColumn kQrMethod2{
    {1, {'1', '2'}, 0}, kSymbolModuleSize, {0, {'L', 'M', 'Q'}, 'H'}};

// PDF417: data columns 1 to 29 else 30, module ratio 1 to 5 else 6,
// error-correction level 0 to 7 else 8.
inline constexpr ArgumentTable<29> kPdf417Columns{
    1,
    {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
     16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29},
    30};
inline constexpr ArgumentTable<5> kPdf417Ratio{1, {1, 2, 3, 4, 5}, 6};
inline constexpr ArgumentTable<8> kPdf417Level{0, {0, 1, 2, 3, 4, 5, 6, 7}, 8};

// DataMatrix: height 0 to 3 else 4; width in uneven steps (1 gives 8).
inline constexpr ArgumentTable<4> kDataMatrixHeight{0, {0, 1, 2, 3}, 4};
inline constexpr ArgumentTable<4> kDataMatrixWidth{0, {0, 8, 9, 10}, 11};

}  // namespace quillmar
