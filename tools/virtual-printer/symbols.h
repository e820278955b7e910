// Symbol encoders: bytes in, modules out. Linear symbols are a row of
// modules (true = bar); two-dimensional ones a matrix of modules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvp {

struct Modules {
  int width = 0;  // modules per row
  int rows = 0;
  std::vector<uint8_t> bits;  // rows x width, 1 = dark
  std::string hri;            // human-readable text of a linear symbol
  std::string error;          // why nothing could be encoded (bits empty)
  bool ok() const { return error.empty() && width > 0 && rows > 0; }
  bool at(int x, int y) const { return bits[static_cast<size_t>(y * width + x)] != 0; }
};

// CODE128 (gs1 = false) or GS1-128 data in the printer's form: the data
// starts with a code-set selector {A, {B or {C and may switch with {A {B {C,
// shift with {S, and carry {1 {2 {3 {4 (FNC1 to FNC4) and {{ (a brace). In
// code set C each byte is a value 0 to 99. GS1-128 inserts FNC1 after the
// start; its data may also be plain text, encoded in set C where digits
// pair up and in set B elsewhere, with ( ) and blanks printed but not encoded.
Modules encode_code128(const std::vector<uint8_t>& data, bool gs1);

// The linear symbologies of GS k m, by m (0 to 6 and 65 to 72): UPC-A,
// UPC-E, EAN-13, EAN-8, CODE39, ITF, CODABAR, CODE93. 73 and 74 go to
// encode_code128.
Modules encode_linear(int m, const std::vector<uint8_t>& data);

enum class Symbol2D { Qr, Pdf417, DataMatrix };
struct Symbol2DOptions {
  int qr_level = 2;            // 1 L, 2 M, 3 Q, 4 H
  int pdf_columns = 0;         // 0 automatic
  int pdf_level = -1;          // -1 automatic, else 0 to 8
  bool pdf_truncated = false;  // truncated PDF417: no right row indicators, one-module stop
};
Modules encode_2d(Symbol2D kind, const std::vector<uint8_t>& data, const Symbol2DOptions& o);

}  // namespace qvp
