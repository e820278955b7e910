/*
 * Builds printer commands as byte vectors and sends nothing itself. The three two-dimensional
 * codes share one frame: each function puts its options in the order and coding the frame wants
 * and passes them to escz_symbol. Code 128 has a layout of its own in code128c. None of them
 * checks its input, so ranges and lengths must be right before the call.
 */
#include "symbols.h"

#include <iterator>

namespace qcli {

std::vector<uint8_t> escz_symbol(uint8_t type, uint8_t p1, uint8_t p2, uint8_t p3,
                                 const std::string& data) {
  const uint8_t head[] = {0x1D, 'Z', type, 0x1B, 'Z', p1, p2, p3};
  std::vector<uint8_t> f;
  f.reserve(sizeof head + 2 + data.size());
  f.insert(f.end(), std::begin(head), std::end(head));
  // The length goes low byte first: 300 data bytes are 0x012C and are sent as 2C 01. It has to fit
  // two bytes, which kSymbolDataMax ensures when the caller keeps to it.
  f.push_back(static_cast<uint8_t>(data.size() & 0xFF));
  f.push_back(static_cast<uint8_t>(data.size() >> 8));
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

// Model 2, level M and size 4 give 1D 5A 02 1B 5A 32 4D 04, then the length and the data.
std::vector<uint8_t> qr_escz(int model, char level, int size, const std::string& data) {
  // The model and the module size as digits and dots, the level as its letter.
  return escz_symbol(2, static_cast<uint8_t>('0' + model), static_cast<uint8_t>(level),
                     static_cast<uint8_t>(size), data);
}

std::vector<uint8_t> pdf417_escz(int columns, int ratio, int level, const std::string& data) {
  // ESC Z takes the columns, the level, then the ratio.
  return escz_symbol(0, static_cast<uint8_t>(columns), static_cast<uint8_t>(level),
                     static_cast<uint8_t>(ratio), data);
}

// The height goes out as given, while a width of 2 is sent as 9.
std::vector<uint8_t> datamatrix_escz(int height, int width, int size, const std::string& data) {
  // The width in the printer's steps: 0 automatic, 1 to 4 are 8 to 11.
  const uint8_t w = static_cast<uint8_t>(width == 0 ? 0 : 7 + width);
  return escz_symbol(1, static_cast<uint8_t>(height), w, static_cast<uint8_t>(size), data);
}

// Each pair is one byte holding its value, so the digits 1234 are the two bytes 12 and 34 (0C 22).
// The count byte covers "{C" and the pairs but not the closing CR LF: three pairs give 5, and the
// 126 allowed give 128. The module width and height must each fit one byte.
std::vector<uint8_t> code128c(const std::vector<uint8_t>& pairs, int module_width,
                              int height_dots) {
  const uint8_t head[] = {0x1D,
                          'w',
                          static_cast<uint8_t>(module_width),
                          0x1D,
                          'h',
                          static_cast<uint8_t>(height_dots),
                          0x1D,
                          'H',
                          0,
                          0x1D,
                          'k',
                          73,
                          static_cast<uint8_t>(2 + pairs.size()),
                          '{',
                          'C'};
  std::vector<uint8_t> f;
  f.reserve(sizeof head + pairs.size() + 2);
  f.insert(f.end(), std::begin(head), std::end(head));
  f.insert(f.end(), pairs.begin(), pairs.end());
  f.push_back('\r');
  f.push_back('\n');
  return f;
}

}  // namespace qcli
