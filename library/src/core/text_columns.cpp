#include "core/text_columns.h"

#include <cstdint>
#include <vector>

#include "core/escpos.h"

namespace quillmar {

int text_columns(const Profile& profile, const TextState& state, std::string_view utf8,
                 int column_dots) {
  const int width = state.width < 1 ? 1 : state.width;
  if (sent_as_is(state, utf8)) {
    int n = 0;
    for (const char c : utf8) n += c >= 0x20 ? 1 : 0;  // CR and HT print nothing
    return n * width;
  }
  TextState scratch = state;
  thread_local std::vector<uint8_t> bytes;
  bytes.clear();
  encode_text(profile, scratch, utf8, bytes, nullptr);
  // What the encoder sends besides the characters: ESC t n, FS & and FS .,
  // FS C n, and ESC * 33 nL nH with three bytes a dot column.
  long printed = 0, dots = 0;
  for (size_t i = 0; i < bytes.size();) {
    const uint8_t b = bytes[i];
    if (b == escpos::ESC && i + 1 < bytes.size() && bytes[i + 1] == 't') {
      i += 3;
    } else if (b == escpos::ESC && i + 4 < bytes.size() && bytes[i + 1] == '*') {
      const long n = bytes[i + 3] | (bytes[i + 4] << 8);
      dots += n;
      i += 5 + static_cast<size_t>(n) * 3;
    } else if (b == escpos::FS && i + 1 < bytes.size() &&
               (bytes[i + 1] == '&' || bytes[i + 1] == '.')) {
      i += 2;
    } else if (b == escpos::FS && i + 1 < bytes.size() && bytes[i + 1] == 'C') {
      i += 3;
    } else {
      if (b >= 0x20) ++printed;
      ++i;
    }
  }
  const long per = column_dots < 1 ? 1 : column_dots;
  return static_cast<int>(printed * width + (dots + per - 1) / per);
}

}  // namespace quillmar
