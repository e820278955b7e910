#include "core/number_list.h"

#include <cstring>

namespace quillmar {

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
  if (list == nullptr) return false;
  // One pass that reads each piece and cuts the comma ending it; a list found
  // too long gets its commas back, so a refused list is left as it was. The
  // usual piece, up to eighteen plain digits ended by a comma or the NUL, is
  // read here (its low 8 bits are exact, the value cannot saturate); any other
  // goes through scan_decimal.
  char* p = list;
  char* last_cut = nullptr;
  size_t pieces = 0;
  for (;;) {
    char c = *p;
    if (c == ',') {
      ++p;
      continue;
    }
    if (c == '\0') break;
    if (pieces == kMaxListPieces) {
      // Every NUL up to the last cut was a comma: the text ends only at its NUL.
      for (char* q = list; last_cut != nullptr && q <= last_cut; ++q) {
        if (*q == '\0') *q = ',';
      }
      return false;
    }
    // Pieces are bytes, so one to three digits: read those unrolled.
    const auto digit = [](char ch) {
      return static_cast<unsigned>(static_cast<unsigned char>(ch)) - unsigned{'0'};
    };
    char* end = p;
    unsigned low = digit(c);
    if (low < 10) {
      unsigned d = digit(c = *++end);
      if (d < 10) {
        low = low * 10 + d;
        if ((d = digit(c = *++end)) < 10) {
          for (low = low * 10 + d; (d = digit(c = *++end)) < 10;) low = low * 10 + d;
        }
      }
    }
    if ((c != ',' && c != '\0') || end - p > 18) {
      int32_t value = 0;
      low = scan_decimal(p, &value) ? static_cast<uint32_t>(value) : 0;
      while (*end != ',' && *end != '\0') ++end;
      c = *end;
    }
    area[pieces++] = static_cast<uint8_t>(low);
    if (c == '\0') break;
    *end = '\0';
    last_cut = end;
    p = end + 1;
  }
  std::memset(area + pieces, 0, sizeof area - pieces);
  return true;
}

}  // namespace quillmar
