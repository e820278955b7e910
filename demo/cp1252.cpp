#include "cp1252.h"

#include <cstdint>

#include "code_page_1252.h"

namespace cp1252 {
namespace {

using namespace quillmar::cp1252;

// An unassigned position's C1 control goes back to its own byte, so that
// encode(decode(b)) == b.
char encode_one(char32_t c) {
  int b = byte_of(c);
  if (b < 0 && c < 0x100 && unassigned(static_cast<uint8_t>(c))) b = static_cast<int>(c);
  return b < 0 ? kDefaultChar : static_cast<char>(static_cast<uint8_t>(b));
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
    out.append(QChar(static_cast<char16_t>(character(static_cast<uint8_t>(*p)))));
  }
  return out;
}

}  // namespace cp1252
