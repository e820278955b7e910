#include "number_list.h"

namespace quillmar {

namespace {
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

bool scan_decimal(const char* piece, int32_t* value) {
  const char* p = piece;
  while (is_space(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (!is_digit(*p)) return false;
  // Saturate at the 64-bit range, as the C library's conversion does.
  constexpr uint64_t kMaxMagnitude = uint64_t{1} << 63;  // |INT64_MIN|
  uint64_t magnitude = 0;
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

size_t count_pieces(const char* list) {
  size_t pieces = 0;
  bool in_piece = false;
  for (const char* p = list; *p != '\0'; ++p) {
    const bool comma = *p == ',';
    if (!comma && !in_piece) ++pieces;
    in_piece = !comma;
  }
  return pieces;
}

size_t parse_byte_list(char* list, uint8_t* out, size_t cap) {
  return split_list(list, [&](size_t i, bool has_value, int32_t value) {
    if (i < cap) out[i] = has_value ? static_cast<uint8_t>(value) : 0;
  });
}

bool read_byte_list(char* list, uint8_t (&area)[kListParseArea]) {
  if (list == nullptr || count_pieces(list) > kMaxListPieces) return false;
  for (uint8_t& b : area) b = 0;
  parse_byte_list(list, area, kListParseArea);
  return true;
}

}  // namespace quillmar
