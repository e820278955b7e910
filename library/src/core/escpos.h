// The bytes of the printer's command language that the library sends, each
// named once.
#pragma once

#include <cstdint>

namespace quillmar::escpos {

inline constexpr uint8_t LF = 0x0A;
inline constexpr uint8_t CR = 0x0D;
inline constexpr uint8_t DLE = 0x10;
inline constexpr uint8_t DC2 = 0x12;
inline constexpr uint8_t ESC = 0x1B;
inline constexpr uint8_t FS = 0x1C;
inline constexpr uint8_t GS = 0x1D;

// ESC @ returns the printer to its power-on modes, so no frame inherits the
// modes of the one before.
inline constexpr uint8_t kInitialize[] = {ESC, '@'};
// ESC a n: 0 left, 1 centre, 2 right.
inline constexpr uint8_t kSelectJustification[] = {ESC, 'a'};
// GS V 0: full cut.
inline constexpr uint8_t kFullCut[] = {GS, 'V', 0x00};
// GS V m n: feed to the cutter, then cut (m 65 full, 66 partial).
inline constexpr uint8_t kFeedAndCut[] = {GS, 'V'};
// ESC i: partial cut (the earlier build's cut).
inline constexpr uint8_t kPartialCut[] = {ESC, 'i'};
// ESC p m t1 t2: pulse drawer pin m (0 pin 2, 1 pin 5), t1 x 2 ms on, t2 x 2
// ms off.
inline constexpr uint8_t kDrawerPulsePin[] = {ESC, 'p'};
// DC2 T: print the self-test page.
inline constexpr uint8_t kSelfTest[] = {DC2, 'T'};
// FS p n m: print stored image n in mode m.
inline constexpr uint8_t kPrintStoredLogo[] = {FS, 'p'};

// GS v 0 m xL xH yL yH: a raster bit image, rows of x bytes, MSB leftmost.
inline constexpr uint8_t kRasterImage[] = {GS, 'v', '0'};
// FS q n [xL xH yL yH d...]...: defines stored images 1..n (column format).
inline constexpr uint8_t kDefineStoredImages[] = {FS, 'q'};

// DLE EOT n: real-time status n (1 printer, 2 off-line cause, 3 error cause,
// 4 paper sensor), answered even while busy.
inline constexpr uint8_t kRealTimeStatusRequest[] = {DLE, 0x04};
// ESC v followed by 01: paper sensor status (the request of profile 2).
inline constexpr uint8_t kPaperSensorStatus[] = {ESC, 'v', 0x01};
// GS r 2: drawer connector status.
inline constexpr uint8_t kDrawerStatus[] = {GS, 'r', 0x02};
// GS I n: the printer's maker (66), model (67) or firmware (65), answered
// "_", the text and NUL.
inline constexpr uint8_t kTransmitPrinterId[] = {GS, 'I'};

// --- Text -------------------------------------------------------------------

// ESC 3 n: line spacing of n motion units; ESC 2, the default spacing.
inline constexpr uint8_t kSetLineSpacing[] = {ESC, '3'};
inline constexpr uint8_t kDefaultLineSpacing[] = {ESC, '2'};
// ESC t 16: character code table 16, Windows code page 1252. Texts go out
// unconverted, so the caller encodes them in that code page.
inline constexpr uint8_t kSelectCodePage1252[] = {ESC, 't', 0x10};
// ESC E n: emphasis off (0) or on (1).
inline constexpr uint8_t kSelectEmphasis[] = {ESC, 'E'};
// ESC - n: underline off (0), one dot (1), two dots (2).
inline constexpr uint8_t kSelectUnderline[] = {ESC, '-'};
// ESC M n: font A (0) or font B (1).
inline constexpr uint8_t kSelectFont[] = {ESC, 'M'};
// ESC { n: upside-down printing off (0) or on (1).
inline constexpr uint8_t kSelectUpsideDown[] = {ESC, '{'};
// GS B n: white on black reverse printing off (0) or on (1).
inline constexpr uint8_t kSelectReverse[] = {GS, 'B'};
// GS ! n: character size, width and height 1 to 8 times (each less one, the
// width in the high nibble).
inline constexpr uint8_t kSelectCharacterSize[] = {GS, '!'};
// ESC d n: print the line and feed n lines.
inline constexpr uint8_t kPrintAndFeedLines[] = {ESC, 'd'};
// ESC ! n: every character mode at once, n a bit set (font B, emphasis,
// double height, double width, underline).
inline constexpr uint8_t kSelectPrintModes[] = {ESC, '!'};

// --- Linear barcodes --------------------------------------------------------

// GS w n: module width.
inline constexpr uint8_t kSetBarWidth[] = {GS, 'w'};
// GS h n: bar height in dots.
inline constexpr uint8_t kSetBarHeight[] = {GS, 'h'};
// GS H n: human-readable digits not printed, above, below, both.
inline constexpr uint8_t kSetHriPosition[] = {GS, 'H'};
// GS k m: print a barcode; m 0 to 6 takes NUL-terminated data, m 65 and up a
// length byte and the data.
inline constexpr uint8_t kPrintBarcode[] = {GS, 'k'};
// GS k symbology 73: CODE128, length-prefixed.
inline constexpr uint8_t kCode128 = 73;
// Code 128 data begins with a code-set selector: {C is code set C, where each
// data byte 0 to 99 stands for two digits; {B{C starts in B and switches to C.
inline constexpr uint8_t kCode128SetC[] = {'{', 'C'};
inline constexpr uint8_t kCode128SetBThenC[] = {'{', 'B', '{', 'C'};
inline constexpr uint8_t kCRLF[] = {CR, LF};

// --- Two-dimensional symbols ------------------------------------------------

// GS ( k pL pH cn fn ...: the QR function set (cn 49), pL pH counting the
// bytes from cn on.
inline constexpr uint8_t kQrFunction[] = {GS, '(', 'k'};
inline constexpr uint8_t kQrSelectModel[] = {0x04, 0x00, 0x31, 0x41};        // fn 65, m, 0
inline constexpr uint8_t kQrModuleSize[] = {0x03, 0x00, 0x31, 0x43};         // fn 67, size
inline constexpr uint8_t kQrErrorLevel[] = {0x03, 0x00, 0x31, 0x45};         // fn 69, level
inline constexpr uint8_t kQrStoreData[] = {0x31, 0x50, 0x30};                // fn 80, m 48, data
inline constexpr uint8_t kQrPrintStored[] = {0x03, 0x00, 0x31, 0x51, 0x30};  // fn 81, m 48
// GS Z t: the symbol type of ESC Z, 0 PDF417, 1 DataMatrix, 2 QR code.
inline constexpr uint8_t kSelectSymbolType[] = {GS, 'Z'};
inline constexpr uint8_t kSymbolPdf417 = 0, kSymbolDataMatrix = 1, kSymbolQr = 2;
// ESC Z p1 p2 p3 nL nH data: print a symbol of the selected type.
inline constexpr uint8_t kPrintSymbol[] = {ESC, 'Z'};

// --- Print density and the buzzer ------------------------------------------

// GS ( K pL pH fn m with pL 2, pH 0, fn 49: select the print density, m 0
// the standard one, 1 to 5 darker, 251 to 255 (-5 to -1) lighter.
inline constexpr uint8_t kSelectPrintDensity[] = {GS, '(', 'K', 0x02, 0x00, 0x31};
// ESC B n t: sound the buzzer n times (1 to 9), each beep t steps long (1 to
// 9).
inline constexpr uint8_t kBuzzer[] = {ESC, 'B'};

}  // namespace quillmar::escpos
