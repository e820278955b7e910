/*
 * Converts between byte vectors and spaced hex text and joins byte strings; each function builds
 * its result afresh and keeps no state between calls.
 */
#include "bytes.h"

#include <cstdio>
#include <stdexcept>

namespace qtest {

Bytes hex(const std::string& text) {
  Bytes out;
  // The high digit waiting for its partner, or -1 between bytes: for "1B" it holds 1, then 1 * 16
  // + 11 = 27 is pushed.
  int nibble = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9') {
      v = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      v = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      v = c - 'A' + 10;
    } else {
      // Any other character is a separator, but it may not split a pair: "1 B" throws.
      if (nibble >= 0) throw std::invalid_argument("odd hex digit in: " + text);
      continue;
    }
    if (nibble < 0) {
      nibble = v;
    } else {
      out.push_back(static_cast<uint8_t>(nibble * 16 + v));
      nibble = -1;
    }
  }
  if (nibble >= 0) throw std::invalid_argument("odd hex digit in: " + text);
  return out;
}

std::string to_hex(const Bytes& bytes) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(b, sizeof b, "%02X", bytes[i]);
    if (i) s += ' ';
    s += b;
  }
  return s;
}

Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace qtest
