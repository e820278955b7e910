// The option tables of the printing commands, as data. Every argument maps
// through one of them; a value outside a table's range (tested as unsigned
// after subtracting the range's first value, so every negative value too)
// takes the table's default.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillmar {

template <size_t N>
struct CodeTable {
  int32_t first;       // argument value of rows[0]
  uint8_t rows[N];     // bytes for first, first + 1, ...
  uint8_t otherwise;   // every other value

  constexpr uint8_t operator()(int32_t v) const {
    const uint32_t i = static_cast<uint32_t>(v) - static_cast<uint32_t>(first);
    return i < N ? rows[i] : otherwise;
  }
};

// Justification code: 0 left, 1 centre, anything else right (ESC a 0/1/2).
inline constexpr CodeTable<2> kJustification{0, {0, 1}, 2};

// A flag argument reduced to one byte.
constexpr uint8_t flag(int32_t v) { return v != 0 ? 1 : 0; }

}  // namespace quillmar
