// What the earlier build (1.0.0.0) does differently, on one page. Both builds
// compile every line; the code reads these with `if constexpr`. `#if` stays
// only where the two builds' signatures differ.
#pragma once

#include <cstdint>

namespace quillmar::build {

inline constexpr bool kEarlier = QUILLMAR_EARLIER_BUILD != 0;

// Results of the printing calls: the earlier build returns 1 for a frame
// that went to the serial port and 2 for one that went over TCP.
inline constexpr bool kResultNamesTransport = kEarlier;

// AbreSocket and FechaSocket's results: opened, already open; closed, not
// open.
inline constexpr int kSocketOpened = kEarlier ? 7 : 1;
inline constexpr int kSocketAlreadyOpen = kEarlier ? 9 : 0;
inline constexpr int kSocketClosed = kEarlier ? 3 : 1;
inline constexpr int kSocketNotOpen = kEarlier ? 6 : 0;

// The serial speed: the earlier build always runs at 115200 bit/s, the
// current one at its profile's speed.
inline constexpr bool kSpeedFromProfile = !kEarlier;

// The cut: ESC i (partial) in the earlier build, GS V 0 (full) now.
inline constexpr bool kPartialCut = kEarlier;

// Status: the earlier build takes profiles 0 to 9 only, asks over TCP only for
// profiles 3 and 5 (the serial port otherwise, whatever is in force), and asks
// the drawer over the serial port only.
inline constexpr bool kEarlierStatusRoutes = kEarlier;
inline constexpr uint32_t kEarlierLastProfile = 9;
inline constexpr bool tcp_status_profile(int32_t profile) { return profile == 3 || profile == 5; }

// The formatted text: the earlier build follows ESC ! with ESC M, whose font
// flag overrides the font bit of the format code (3 bytes more, so its
// longest text is 3 bytes shorter).
inline constexpr bool kFormattedTextSendsFont = kEarlier;

// ComandoTx: the earlier build sends nothing for its list and reports the
// transport a frame would take.
inline constexpr bool kRawCommandSendsNothing = kEarlier;

// The length-prefixed barcode table: the earlier build has EAN-8 (68) and
// EAN-13 (67) the other way round.
inline constexpr bool kEan8AndEan13Swapped = kEarlier;

// Words on standard output: ImprimeCodigoBarras_C's "Tamanho strlen a: n"
// and ImprimeCode128_C's "Parte 1:" before their frames.
inline constexpr bool kBarcodeCPrintsLength = kEarlier;
inline constexpr bool kCode128HalvesPrintPart = kEarlier;

}  // namespace quillmar::build
