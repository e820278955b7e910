// Pure frame builders, one per command: arguments in, bytes out, no I/O.
// Each returns the frame length, or 0 when it refuses its input (a null
// pointer, or a text longer than the frame buffer holds). The exports hand
// the result to the send rule; tests and fuzzers call the builders directly.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillmar::frames {

// Device control.
size_t cut(uint8_t (&out)[3]);
size_t drawer_pulse(uint8_t (&out)[5]);
size_t self_test(uint8_t (&out)[4]);
size_t stored_logo(uint8_t (&out)[9], int32_t numero, int32_t posicao, int32_t modo);

// Raw command list: ESC @, one byte per number up to the first zero byte, LF.
// Splits `list` in place; refuses more than kMaxListPieces numbers.
inline constexpr size_t kListParseArea = 100;
inline constexpr size_t kMaxListPieces = 97;
inline constexpr size_t kRawFrameCapacity = 100;  // ESC @, 97 bytes, LF
size_t raw_command(uint8_t (&out)[kRawFrameCapacity], char* list);

}  // namespace quillmar::frames
