/*
 * Turns comma-separated decimal text into bytes, either cutting the text while reading it or, for
 * a bounded list, reading it whole before changing it.
 */
#include "number_list.h"

#include <cstring>

namespace quillmar {

size_t count_pieces(const char* list) {
  size_t pieces = 0;
  bool in_piece = false;
  for (const char* p = list; *p != '\0'; ++p) {
    const bool comma = *p == ',';
    // Only a piece's first character counts, so ",1,,2," gives 2.
    if (!comma && !in_piece) ++pieces;
    in_piece = !comma;
  }
  return pieces;
}

size_t parse_byte_list(char* list, uint8_t* out, size_t cap) {
  return split_list(list, [&](size_t i, bool has_value, int32_t value) {
    // The cast keeps the low 8 bits: 300 becomes 44, -1 becomes 255.
    if (i < cap) out[i] = has_value ? static_cast<uint8_t>(value) : 0;
  });
}

bool read_byte_list(char* list, uint8_t (&area)[kListParseArea]) {
  if (list == nullptr) return false;
  std::memset(area, 0, sizeof area);
  // Read first, cut afterwards: a refused list is left as it was.
  ptrdiff_t ends[kMaxListPieces];
  const size_t pieces = scan_list(list, kMaxListPieces, [&](size_t i, bool has_value, int32_t value,
                                                            const char* end) {
    area[i] = has_value ? static_cast<uint8_t>(value) : 0;
    ends[i] = end - list;
  });
  if (pieces > kMaxListPieces) return false;
  // The last piece may end at the NUL, which needs no cut.
  for (size_t i = 0; i < pieces; ++i) {
    if (list[ends[i]] == ',') list[ends[i]] = '\0';
  }
  return true;
}

}  // namespace quillmar
