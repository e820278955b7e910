// The comma-separated decimal lists of the raw command and Code 128 exports.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillmar {

// Reads one piece as the C library's "%d" does: leading white space, one
// optional sign, decimal digits up to the first other character. False when
// the piece begins with no number. Values beyond 64 bits saturate and the
// result keeps the low 32 bits, as the C library stores them.
bool scan_decimal(const char* piece, int32_t* value);

// Number of pieces in a list: runs of commas and commas at either end give
// no piece. Does not change the text.
size_t count_pieces(const char* list);

// Splits the list in place (the comma ending each piece becomes a NUL) and
// calls visit(index, has_value, value) for each piece in order. Returns the
// number of pieces.
template <typename Visit>
size_t split_list(char* list, Visit visit);

// Splits the list in place and puts one byte per piece into out: the low 8
// bits of its number, 0 for a piece with no number. Pieces past `cap` are
// read and dropped. Returns the number of pieces.
size_t parse_byte_list(char* list, uint8_t* out, size_t cap);

// The parse area of the raw command and Code 128 exports: one byte per piece
// (0 where the list has none), at most 97 pieces. False, with the text left
// as it was, for a null pointer or a longer list.
inline constexpr size_t kListParseArea = 100;
inline constexpr size_t kMaxListPieces = 97;
bool read_byte_list(char* list, uint8_t (&area)[kListParseArea]);

}  // namespace quillmar

#include <cstring>

namespace quillmar {

template <typename Visit>
size_t split_list(char* list, Visit visit) {
  size_t index = 0;
  char* save = nullptr;
  for (char* piece = strtok_r(list, ",", &save); piece != nullptr;
       piece = strtok_r(nullptr, ",", &save)) {
    int32_t value = 0;
    const bool has_value = scan_decimal(piece, &value);
    visit(index++, has_value, value);
  }
  return index;
}

}  // namespace quillmar
