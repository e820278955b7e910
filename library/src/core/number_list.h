// The comma-separated decimal lists of the raw command and Code 128 exports.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillmar {

// Reads one piece as the C library's "%d" does: leading white space, one
// optional sign, decimal digits up to the first other character. False when
// the piece begins with no number. Values beyond 64 bits saturate and the
// result keeps the low 32 bits, as the C library stores them.
inline bool scan_decimal(const char* piece, int32_t* value);

// Number of pieces in a list: runs of commas and commas at either end give
// no piece. Does not change the text.
size_t count_pieces(const char* list);

// Finds the pieces of a list as strtok(",") cuts them, without changing the
// text: runs of commas and commas at either end give no piece. Calls
// visit(index, has_value, value, end) for each piece, where `end` points at
// the comma or NUL that follows it. Stops looking once more than max_pieces
// pieces are found and returns max_pieces + 1; otherwise the piece count.
template <typename Visit>
size_t scan_list(const char* list, size_t max_pieces, Visit visit);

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

inline bool scan_decimal(const char* piece, int32_t* value) {
  const auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  const char* p = piece;
  while (is_space(*p)) ++p;
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  if (!is_digit(*p)) return false;
  // Eighteen digits always fit in 64 bits; past them the value saturates at
  // the 64-bit range, as the C library's conversion does.
  constexpr uint64_t kMaxMagnitude = uint64_t{1} << 63;  // |INT64_MIN|
  uint64_t magnitude = 0;
  for (int digits = 0; digits < 18 && is_digit(*p); ++digits, ++p) {
    magnitude = magnitude * 10 + static_cast<unsigned>(*p - '0');
  }
  for (; is_digit(*p); ++p) {
    const unsigned d = static_cast<unsigned>(*p - '0');
    magnitude = magnitude > (kMaxMagnitude - d) / 10 ? kMaxMagnitude : magnitude * 10 + d;
  }
  int64_t v;
  if (negative) {
    v = magnitude >= kMaxMagnitude ? INT64_MIN : -static_cast<int64_t>(magnitude);
  } else {
    v = magnitude >= kMaxMagnitude ? INT64_MAX : static_cast<int64_t>(magnitude);
  }
  *value = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
  return true;
}

template <typename Visit>
size_t scan_list(const char* list, size_t max_pieces, Visit visit) {
  size_t index = 0;
  const char* p = list;
  for (;;) {
    while (*p == ',') ++p;
    if (*p == '\0') return index;
    if (index == max_pieces) return max_pieces + 1;
    int32_t value = 0;
    const bool has_value = scan_decimal(p, &value);  // stops at the comma
    const char* end = p;
    while (*end != ',' && *end != '\0') ++end;
    const bool last = *end == '\0';
    visit(index++, has_value, value, end);
    if (last) return index;
    p = end + 1;
  }
}

template <typename Visit>
size_t split_list(char* list, Visit visit) {
  return scan_list(list, SIZE_MAX, [&](size_t i, bool has_value, int32_t value, const char* end) {
    visit(i, has_value, value);
    // The list is the caller's writable text; only the ending comma changes.
    if (*end == ',') list[end - list] = '\0';
  });
}

}  // namespace quillmar
