#include "cp1252.h"

#include <cstdint>

namespace cp1252 {
namespace {

// Bytes 80 to 9F. The unassigned positions hold the C1 control of the same
// value.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
};

char encode_one(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(static_cast<uint8_t>(c));
  for (unsigned i = 0; i < 32; ++i) {
    if (kHigh[i] == c) return static_cast<char>(static_cast<uint8_t>(0x80 + i));
  }
  return kDefaultChar;
}

}  // namespace

std::string encode(const QString& text) {
  std::string out;
  out.reserve(static_cast<size_t>(text.size()));
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t u = text.at(i).unicode();
    if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
      ++i;  // one character outside the basic plane: never in the code page
      out.push_back(kDefaultChar);
    } else if (QChar::isSurrogate(u)) {
      out.push_back(kDefaultChar);
    } else {
      out.push_back(encode_one(u));
    }
  }
  return out;
}

QString decode(const char* bytes) {
  QString out;
  if (bytes == nullptr) return out;
  for (const char* p = bytes; *p != '\0'; ++p) {
    const auto b = static_cast<uint8_t>(*p);
    out.append(QChar(b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char16_t{b}));
  }
  return out;
}

}  // namespace cp1252
