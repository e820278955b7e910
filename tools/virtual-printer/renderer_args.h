// The argument readers the renderer's files share.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvp::args {

inline int clamp(int v, int lo, int hi) { return std::max(lo, std::min(hi, v)); }
// A two-byte number, low byte first, at h[i]; 0 past the end.
inline int u16(const std::vector<uint8_t>& h, size_t i) {
  return i + 1 < h.size() ? h[i] | (h[i + 1] << 8) : 0;
}
// ESC/POS takes n and the digit '0' + n for small switches.
inline int digit_arg(uint8_t n) { return n >= '0' && n <= '9' ? n - '0' : n; }

}  // namespace qvp::args
