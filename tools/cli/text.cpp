/*
 * Prepares text for the printer in two independent steps. to_cp1252 decodes UTF-8 one character at
 * a time and writes exactly one byte for each, and split_lines cuts a text into pieces by byte
 * count. Converting first means that a cut inside a long line cannot split a character.
 */
#include "text.h"

#include <cstdint>

#include "code_page_1252.h"

namespace qcli {
namespace {

// Decodes one well-formed UTF-8 sequence at s[i]; its length, or 0.
size_t decode_one(const std::string& s, size_t i, char32_t* c) {
  // char may be signed, so bytes are compared and shifted as unsigned values.
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t lead = b(i);
  if (lead < 0x80) {
    *c = lead;
    return 1;
  }
  size_t len;
  // min is the smallest character that needs this many bytes; a smaller result is an overlong form
  // and is refused below.
  char32_t v, min;
  if (lead >= 0xC2 && lead <= 0xDF)
    len = 2, v = lead & 0x1F, min = 0x80;
  else if (lead >= 0xE0 && lead <= 0xEF)
    len = 3, v = lead & 0x0F, min = 0x800;
  else if (lead >= 0xF0 && lead <= 0xF4)
    len = 4, v = lead & 0x07, min = 0x10000;
  else
    return 0;
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    // Each following byte adds six bits: E2 82 AC gives 2, then 0x82, then 0x20AC, the euro sign.
    v = (v << 6) | (b(i + k) & 0x3F);
  }
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *c = v;
  return len;
}

}  // namespace

std::string to_cp1252(const std::string& utf8, size_t* replaced) {
  std::string out;
  out.reserve(utf8.size());
  size_t bad = 0;
  for (size_t i = 0; i < utf8.size();) {
    char32_t c = 0;
    const size_t len = decode_one(utf8, i, &c);
    const int byte = len == 0 ? -1 : quillmar::cp1252::byte_of(c);
    if (byte < 0) ++bad;
    out.push_back(byte < 0 ? '?' : static_cast<char>(static_cast<uint8_t>(byte)));
    i += len == 0 ? 1 : len;
  }
  if (replaced) *replaced = bad;
  return out;
}

// limit must be at least 1: with 0 the loop that cuts a long line would not advance.
std::vector<std::string> split_lines(const std::string& text, size_t limit,
                                     std::vector<size_t>* cut_lines) {
  std::string body = text;
  if (!body.empty() && body.back() == '\n') body.pop_back();
  std::vector<std::string> pieces;
  std::string piece;
  // Tells a piece holding one blank line from no piece at all, which piece.empty() could not.
  bool have_piece = false;
  auto flush = [&] {
    pieces.push_back(piece);
    piece.clear();
    have_piece = false;
  };
  size_t line_no = 0;
  size_t start = 0;
  for (;;) {
    ++line_no;
    const size_t nl = body.find('\n', start);
    std::string line = body.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (line.size() > limit) {
      if (have_piece) flush();
      if (cut_lines) cut_lines->push_back(line_no);
      size_t at = 0;
      // Stops while 1 to limit bytes remain. With a limit of 4, "abcdefghij" gives "abcd" and
      // "efgh"; "ij" stays in line and starts a piece that later lines may join.
      for (; line.size() - at > limit; at += limit) pieces.push_back(line.substr(at, limit));
      line.erase(0, at);
    }
    // The line joins the piece when it fits with the line feed between them.
    if (have_piece && piece.size() + 1 + line.size() > limit) flush();
    if (have_piece) piece.push_back('\n');
    piece += line;
    have_piece = true;
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  flush();
  return pieces;
}

}  // namespace qcli
