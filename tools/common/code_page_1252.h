// Windows code page 1252, the printer's code table 16 (ESC t 16): the 8-bit
// text the library's calls take. Bytes 00 to 7F and A0 to FF are the Unicode
// characters of the same value; 80 to 9F are the table below. The window, the
// quillmar command and the virtual printer's renderer all read it from here.
#pragma once

#include <cstdint>

namespace quillmar::cp1252 {

// Bytes 80 to 9F; 0 where the code page assigns no character (81, 8D, 8F, 90
// and 9D).
inline constexpr char16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98
};

// True for the five bytes the code page leaves without a character.
constexpr bool unassigned(uint8_t b) { return b >= 0x80 && b < 0xA0 && kHigh[b - 0x80] == 0; }

// The character of byte b; for an unassigned byte, the C1 control of the
// same value (so that every byte string survives a trip through Unicode).
constexpr char32_t character(uint8_t b) {
  return b >= 0x80 && b < 0xA0 && !unassigned(b) ? kHigh[b - 0x80] : b;
}

// The byte that holds character c, or -1 when the code page has none for it.
// Character 0 is byte 0; the C1 controls have no byte.
constexpr int byte_of(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (int i = 0; i < 32; ++i) {
    if (kHigh[i] != 0 && kHigh[i] == c) return 0x80 + i;
  }
  return -1;
}

}  // namespace quillmar::cp1252
