#include <iconv.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "core/double_byte.h"

namespace quillmar {

namespace {

// One converter per encoding, opened on first use and kept for the
// process (never destroyed, so none is closed under a late caller); a
// converter is used under the lock (iconv_t keeps state).
std::mutex converters_mu;
std::map<std::string, iconv_t>& converters() {
  static auto* open = new std::map<std::string, iconv_t>;
  return *open;
}

}  // namespace

bool double_byte_encode(const char* encoding, char32_t c, std::string& out) {
  if (encoding == nullptr || c < 0x80) return false;
  std::lock_guard<std::mutex> lock(converters_mu);
  auto it = converters().find(encoding);
  if (it == converters().end()) {
    it = converters().emplace(encoding, iconv_open(encoding, "UTF-32LE")).first;
  }
  const iconv_t cd = it->second;
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  char in[4] = {static_cast<char>(c & 0xFF), static_cast<char>((c >> 8) & 0xFF),
                static_cast<char>((c >> 16) & 0xFF), static_cast<char>(c >> 24)};
  char buf[16];
  char* ip = in;
  char* op = buf;
  size_t il = sizeof in, ol = sizeof buf;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  const size_t r = iconv(cd, &ip, &il, &op, &ol);
  // Without //TRANSLIT an unheld character fails; a converter that counts
  // an irreversible conversion (r > 0) swapped it for a look-alike. Only
  // two-byte codes are the mode's: GB18030's four-byte ones (Thai, Hangul,
  // emoji, ...) are past what such printers' fonts hold.
  if (r != 0 || il != 0 || op - buf != 2) return false;
  out.append(buf, static_cast<size_t>(op - buf));
  return true;
}

}  // namespace quillmar
