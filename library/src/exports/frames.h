// Pure frame builders, one per command: arguments in, bytes out, no I/O.
// Each returns the frame length, or 0 when it refuses its input (a null
// pointer, or a text longer than the frame buffer holds). The exports hand
// the result to the send rule; tests and fuzzers call the builders directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/number_list.h"
#include "exports/build_rules.h"

#include "exports/frame_buffer.h"

namespace quillmar::frames {

// Device control.
size_t cut(uint8_t (&out)[3]);
size_t drawer_pulse(uint8_t (&out)[5]);
size_t self_test(uint8_t (&out)[4]);
size_t stored_logo(uint8_t (&out)[9], int32_t number, int32_t position, int32_t mode);

// Raw command list: ESC @, one byte per number up to the first zero byte, LF.
// Splits `list` in place; refuses more than kMaxListPieces numbers.
inline constexpr size_t kRawFrameCapacity = 100;  // ESC @, 97 bytes, LF
size_t raw_command(uint8_t (&out)[kRawFrameCapacity], char* list);

// The length of a builder's text when it holds at most `max` bytes; false for
// a null pointer or a longer text, which is refused whole (never cut) and
// never scanned to its end.
inline bool measure(const char* text, size_t max, size_t* n) {
  if (text == nullptr) return false;
  *n = bounded_length(text, max);
  return *n <= max;
}

// Text: the preamble ESC @, ESC a j, ESC 3 s, ESC t 16, the modes of the
// command, the text unchanged, the trailer. One 8192-byte buffer per call;
// the longest text is the buffer less the command's fixed bytes.
inline constexpr size_t kTextFrameCapacity = 8192;
using TextBuffer = uint8_t[kTextFrameCapacity];
inline constexpr size_t kTextMax = kTextFrameCapacity - 18;
inline constexpr size_t kTextLfMax = kTextFrameCapacity - 20;
inline constexpr size_t kText180Max = kTextFrameCapacity - 21;
inline constexpr size_t kTextReverseMax = kTextFrameCapacity - 18;
// The earlier build's formatted text carries ESC M as well: 3 bytes more.
inline constexpr size_t kFormattedTextMax =
    kTextFrameCapacity - (build::kFormattedTextSendsFont ? 18 : 15);
size_t text(TextBuffer& out, const char* text, int32_t position, int32_t font, int32_t spacing,
            int32_t bold);
size_t text_lf(TextBuffer& out, const char* text, int32_t position, int32_t font, int32_t spacing,
               int32_t bold, int32_t lines);
size_t text_180(TextBuffer& out, const char* text, int32_t position, int32_t font, int32_t spacing,
                int32_t bold);
size_t text_reverse(TextBuffer& out, const char* text, int32_t position, int32_t font,
                    int32_t spacing);
// `font` is read by the earlier build only.
size_t formatted_text(TextBuffer& out, const char* text, int32_t position, int32_t spacing,
                      int32_t format, int32_t font);

// Linear barcodes: 19 fixed bytes around the data, which goes out unchecked.
inline constexpr size_t kBarcodeFrameCapacity = 110;
inline constexpr size_t kBarcodeCFrameCapacity = 112;
inline constexpr size_t kBarcodeMax = kBarcodeFrameCapacity - 19;
inline constexpr size_t kBarcodeCMax = kBarcodeCFrameCapacity - 19;
size_t barcode(uint8_t (&out)[kBarcodeFrameCapacity], int32_t position, int32_t symbology,
               int32_t height, int32_t width, int32_t hri, const char* text);
size_t barcode_c(uint8_t (&out)[kBarcodeCFrameCapacity], int32_t position, int32_t symbology,
                 int32_t height, int32_t width, int32_t hri, const char* text);

// Code 128 set C from a list of 22 pairs of digits, read by the raw command
// list's rule (split in place, one byte per piece, at most kMaxListPieces).
// Positions without a piece carry 0. One 44-byte symbol, or two 35-byte
// symbols of 11 pairs each.
inline constexpr size_t kCode128Pairs = 22;
inline constexpr size_t kCode128FrameSize = 44;
inline constexpr size_t kCode128HalfFrameSize = 35;
#if QUILLMAR_EARLIER_BUILD
// The earlier build's single symbol: 41 bytes, no justification, bars 50 dots.
size_t code128c(uint8_t (&out)[kCode128FrameSize], char* pairs);
#else
size_t code128c(uint8_t (&out)[kCode128FrameSize], char* pairs, int32_t position, int32_t height);
#endif
// Fills both frames; returns the length of each.
size_t code128_halves(uint8_t (&first)[kCode128HalfFrameSize],
                      uint8_t (&second)[kCode128HalfFrameSize], char* pairs, int32_t position,
                      int32_t height, int32_t width);

// QR method 1 (GS ( k): 49 fixed bytes around the data.
inline constexpr size_t kQrMethod1FrameCapacity = 4344;
inline constexpr size_t kQrMethod1Max = kQrMethod1FrameCapacity - 49;
size_t qr_method1(uint8_t (&out)[kQrMethod1FrameCapacity], int32_t position, int32_t model,
                  int32_t size, int32_t level, const char* text);

// Two-dimensional symbols of the GS Z / ESC Z pair (QR method 2, PDF417,
// DataMatrix): ESC @, ESC a j, GS Z t, ESC Z p1 p2 p3, the length low byte
// first, the data; nothing after it.
inline constexpr size_t kSymbolFrameCapacity = 4350;
inline constexpr size_t kSymbolMax = kSymbolFrameCapacity - 15;
using SymbolBuffer = uint8_t[kSymbolFrameCapacity];
size_t qr_method2(SymbolBuffer& out, int32_t position, int32_t model, int32_t size, int32_t level,
                  const char* text);
size_t pdf417(SymbolBuffer& out, int32_t position, int32_t columns, int32_t ratio, int32_t level,
              const char* text);
size_t datamatrix(SymbolBuffer& out, int32_t position, int32_t height, int32_t width, int32_t size,
                  const char* text);

}  // namespace quillmar::frames
