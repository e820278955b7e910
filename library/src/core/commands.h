// The commands both front-ends send, each built by one function from
// escpos.h's names: the exports' fixed frames and the printer object's calls
// append the same bytes for the same command. A builder is pure: its
// arguments in, the command's bytes out as a small value the caller appends
// to its own buffer (a fixed frame, or a call's bytes). A command that
// carries data (a barcode, a symbol, a QR code's store) is built without it:
// the caller appends the data after the command's head.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "core/escpos.h"

namespace quillmar::command {

// The bytes of one command (or of a run of them), N of them: the length is
// part of the type, so appending one copies a fixed number of bytes.
template <size_t N>
struct Command {
  static constexpr size_t size = N;
  uint8_t bytes[N];

  constexpr const uint8_t* begin() const { return bytes; }
  constexpr const uint8_t* end() const { return bytes + N; }
};

namespace detail {

// How many bytes a part of a command holds: one for a byte, the length of
// one of escpos.h's names or of a command.
template <typename T>
struct Length : std::integral_constant<size_t, 1> {
  static_assert(std::is_same_v<T, uint8_t>, "a part is a uint8_t, never a wider number cut short");
};
template <size_t N>
struct Length<uint8_t[N]> : std::integral_constant<size_t, N> {};
template <size_t N>
struct Length<Command<N>> : std::integral_constant<size_t, N> {};

constexpr void add(uint8_t*& at, uint8_t b) { *at++ = b; }
template <size_t N>
constexpr void add(uint8_t*& at, const uint8_t (&bytes)[N]) {
  for (uint8_t b : bytes) *at++ = b;
}
template <size_t N>
constexpr void add(uint8_t*& at, const Command<N>& c) {
  add(at, c.bytes);
}

}  // namespace detail

// The command of its parts in order: escpos.h's names, single bytes and
// other commands (a run of commands that go out together, as one).
template <typename... Parts>
constexpr auto join(const Parts&... parts) {
  Command<(detail::Length<Parts>::value + ... + 0)> c{};
  uint8_t* at = c.bytes;
  (detail::add(at, parts), ...);
  return c;
}

namespace detail {

constexpr uint8_t low(size_t n) { return static_cast<uint8_t>(n & 0xFF); }
constexpr uint8_t high(size_t n) { return static_cast<uint8_t>((n >> 8) & 0xFF); }

}  // namespace detail

// --- Text -------------------------------------------------------------------

// ESC a n: 0 left, 1 centre, 2 right.
constexpr auto justify(uint8_t n) { return join(escpos::kSelectJustification, n); }
// ESC 3 n: line spacing of n motion units.
constexpr auto line_spacing(uint8_t n) { return join(escpos::kSetLineSpacing, n); }
// ESC 2: the default line spacing.
constexpr auto default_line_spacing() { return join(escpos::kDefaultLineSpacing); }
// ESC E n: emphasis off (0) or on (1).
constexpr auto emphasis(uint8_t n) { return join(escpos::kSelectEmphasis, n); }
// ESC - n: underline off, one dot, two dots.
constexpr auto underline(uint8_t n) { return join(escpos::kSelectUnderline, n); }
// ESC M n: font A (0) or font B (1).
constexpr auto font(uint8_t n) { return join(escpos::kSelectFont, n); }
// ESC { n: upside-down printing off (0) or on (1).
constexpr auto upside_down(uint8_t n) { return join(escpos::kSelectUpsideDown, n); }
// GS B n: white on black reverse printing off (0) or on (1).
constexpr auto reverse(uint8_t n) { return join(escpos::kSelectReverse, n); }
// ESC ! n: every character mode at once.
constexpr auto print_modes(uint8_t n) { return join(escpos::kSelectPrintModes, n); }
// GS ! n: character size, width times 1 to 8 in the high nibble (less one),
// height in the low.
constexpr auto character_size(int width, int height) {
  return join(escpos::kSelectCharacterSize,
              static_cast<uint8_t>(((width - 1) << 4) | (height - 1)));
}
// ESC d n: print the line and feed n lines.
constexpr auto print_and_feed(uint8_t n) { return join(escpos::kPrintAndFeedLines, n); }

// --- Paper and device -------------------------------------------------------

// GS V m 0: feed to the cutter, then a full (m 65) or partial (m 66) cut.
constexpr auto feed_and_cut(bool partial) {
  return join(escpos::kFeedAndCut, static_cast<uint8_t>(partial ? 66 : 65), uint8_t{0});
}
// ESC p m t1 t2: pulse drawer pin 2 (m 0) or pin 5 (m 1), 60 x 2 ms on,
// 120 x 2 ms off.
constexpr auto drawer_pulse(uint8_t pin) {
  return join(escpos::kDrawerPulsePin, pin, uint8_t{0x3C}, uint8_t{0x78});
}
// FS p n m: print stored image n in mode m.
constexpr auto print_stored_image(uint8_t n, uint8_t m) {
  return join(escpos::kPrintStoredLogo, n, m);
}

// --- Status -----------------------------------------------------------------

// DLE EOT n: real-time status n (1 printer, 2 off-line, 3 error, 4 paper),
// answered even while busy.
constexpr auto realtime_status(uint8_t n) { return join(escpos::kRealTimeStatusRequest, n); }

// ESC v 1: the paper sensor (the request of profile 2).
constexpr auto paper_sensor_status() { return join(escpos::kPaperSensorStatus); }
// GS r 2: the drawer connector.
constexpr auto drawer_status() { return join(escpos::kDrawerStatus); }

// GS I n: the printer's identity n (65 firmware, 66 maker, 67 model).
constexpr auto printer_id(uint8_t n) { return join(escpos::kTransmitPrinterId, n); }

// --- Linear barcodes --------------------------------------------------------

// GS w n: module width.
constexpr auto bar_width(uint8_t n) { return join(escpos::kSetBarWidth, n); }
// GS h n: bar height in dots.
constexpr auto bar_height(uint8_t n) { return join(escpos::kSetBarHeight, n); }
// GS H n: human-readable digits not printed, above, below, both.
constexpr auto hri_position(uint8_t n) { return join(escpos::kSetHriPosition, n); }
// GS k m: the head of a barcode whose data (m 0 to 6) ends in NUL.
constexpr auto barcode_terminated(uint8_t m) { return join(escpos::kPrintBarcode, m); }
// GS k m n: the head of a barcode of n data bytes (m 65 and up).
constexpr auto barcode_counted(uint8_t m, uint8_t n) { return join(escpos::kPrintBarcode, m, n); }

// --- Two-dimensional symbols ------------------------------------------------

// GS ( k, QR function 65: model m (the digits '1', '2').
constexpr auto qr_model(uint8_t m) {
  return join(escpos::kQrFunction, escpos::kQrSelectModel, m, uint8_t{0});
}
// GS ( k, QR function 67: module size in dots.
constexpr auto qr_module_size(uint8_t n) {
  return join(escpos::kQrFunction, escpos::kQrModuleSize, n);
}
// GS ( k, QR function 69: error-correction level (the digits '0' to '3').
constexpr auto qr_error_level(uint8_t n) {
  return join(escpos::kQrFunction, escpos::kQrErrorLevel, n);
}
// GS ( k pL pH, QR function 80: the head of storing n data bytes; pL pH
// count cn, fn and m with the data.
constexpr auto qr_store(size_t n) {
  const size_t count = sizeof escpos::kQrStoreData + n;
  return join(escpos::kQrFunction, detail::low(count), detail::high(count), escpos::kQrStoreData);
}
// GS ( k, QR function 81: print the stored symbol.
constexpr auto qr_print() { return join(escpos::kQrFunction, escpos::kQrPrintStored); }

// GS Z t, ESC Z p1 p2 p3 nL nH: the head of a symbol of type t (PDF417,
// DataMatrix, QR) with n data bytes; the parameters mean what the type says.
constexpr auto symbol(uint8_t type, uint8_t p1, uint8_t p2, uint8_t p3, size_t n) {
  return join(escpos::kSelectSymbolType, type, escpos::kPrintSymbol, p1, p2, p3, detail::low(n),
              detail::high(n));
}

}  // namespace quillmar::command
