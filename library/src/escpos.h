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
// ESC i: partial cut (the earlier build's cut).
inline constexpr uint8_t kPartialCut[] = {ESC, 'i'};
// ESC p m t1 t2: pulse drawer pin 2, 60 x 2 ms on, 120 x 2 ms off.
inline constexpr uint8_t kDrawerPulse[] = {ESC, 'p', 0x00, 0x3C, 0x78};
// DC2 T: print the self-test page.
inline constexpr uint8_t kSelfTest[] = {DC2, 'T'};
// FS p n m: print stored image n in mode m.
inline constexpr uint8_t kPrintStoredLogo[] = {FS, 'p'};

// DLE EOT 1: real-time printer status, answered even while busy.
inline constexpr uint8_t kRealTimeStatus[] = {DLE, 0x04, 0x01};
// ESC v followed by 01: paper sensor status (the request of profile 2).
inline constexpr uint8_t kPaperSensorStatus[] = {ESC, 'v', 0x01};
// GS r 2: drawer connector status.
inline constexpr uint8_t kDrawerStatus[] = {GS, 'r', 0x02};

}  // namespace quillmar::escpos
