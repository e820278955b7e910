#include "character_tables.h"

#include <iconv.h>

#include <map>
#include <mutex>

namespace qvp {
namespace {

struct Table {
  int number;
  const char* name;
  const char* iconv_name;
};

// ESC t numbers in the common numbering. The Katakana table's letters are
// JIS X 0201's half-width katakana (bytes A1 to DF), Shift_JIS's single bytes.
constexpr Table kTables[] = {
    {0, "PC437", "CP437"},
    {1, "Katakana", "SHIFT_JIS"},
    {2, "PC850", "CP850"},
    {3, "PC860", "CP860"},
    {4, "PC863", "CP863"},
    {5, "PC865", "CP865"},
    {13, "PC857", "CP857"},
    {15, "ISO-8859-7", "ISO-8859-7"},
    {16, "Windows-1252", "CP1252"},
    {17, "PC866", "CP866"},
    {18, "PC852", "CP852"},
    {19, "PC858", "CP858"},
    {39, "ISO-8859-2", "ISO-8859-2"},
    {40, "ISO-8859-15", "ISO-8859-15"},
    {45, "Windows-1250", "CP1250"},
    {46, "Windows-1251", "CP1251"},
    {47, "Windows-1253", "CP1253"},
    {48, "Windows-1254", "CP1254"},
    {49, "Windows-1255", "CP1255"},
    {51, "Windows-1257", "CP1257"},
    {52, "Windows-1258", "CP1258"},
};

const Table& table(int n) {
  for (const Table& t : kTables) {
    if (t.number == n) return t;
  }
  return kTables[0];
}

// Converters into UTF-32, opened once each, used under the lock and kept
// for the process (never destroyed).
std::mutex mu;
iconv_t converter(const std::string& from) {
  static auto* open = new std::map<std::string, iconv_t>;
  auto it = open->find(from);
  if (it == open->end()) it = open->emplace(from, iconv_open("UTF-32LE", from.c_str())).first;
  return it->second;
}

// Converts `in` whole; false when the converter takes it not whole.
bool convert(const std::string& from, const std::string& in, std::u32string* out) {
  const iconv_t cd = converter(from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string src = in;
  std::string dst(in.size() * 4 + 16, '\0');
  char* ip = src.data();
  char* op = dst.data();
  size_t il = src.size(), ol = dst.size();
  // Windows-1255 and -1258 hold a letter back for a mark that may follow:
  // the second call writes it.
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0 ||
      iconv(cd, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) {
    return false;
  }
  const size_t bytes = static_cast<size_t>(op - dst.data());
  out->clear();
  for (size_t i = 0; i + 4 <= bytes; i += 4) {
    const auto* b = reinterpret_cast<const uint8_t*>(dst.data() + i);
    out->push_back(static_cast<char32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (b[3] << 24)));
  }
  return true;
}

// The length of the double-byte character at bytes[i] (1 for ASCII).
size_t sequence_length(const std::string& enc, const uint8_t* b, size_t i, size_t n) {
  if (b[i] < 0x80 && enc != "JIS") return 1;
  if (enc == "SHIFT_JIS" && b[i] >= 0xA1 && b[i] <= 0xDF) return 1;
  if (enc == "GB18030" && i + 1 < n && b[i + 1] >= 0x30 && b[i + 1] <= 0x39) return 4;
  return 2;
}

}  // namespace

const std::vector<int>& code_table_numbers() {
  static const std::vector<int> numbers = [] {
    std::vector<int> v;
    for (const Table& t : kTables) v.push_back(t.number);
    return v;
  }();
  return numbers;
}

const char* code_table_label(int n) {
  const Table& t = table(n);
  return t.number == n ? t.name : nullptr;
}

std::vector<Decoded> decode_text(const TextMode& mode, const uint8_t* bytes, size_t n) {
  std::lock_guard<std::mutex> lock(mu);
  std::vector<Decoded> out;
  std::u32string chars;
  if (mode.double_byte) {
    const std::string& enc = mode.encoding;
    for (size_t i = 0; i < n;) {
      const size_t len = std::min(sequence_length(enc, bytes, i, n), n - i);
      std::string seq(reinterpret_cast<const char*>(bytes + i), len);
      if (len == 1 && bytes[i] < 0x80) {
        out.push_back({bytes[i] < 0x20 ? 0xFFFD : static_cast<char32_t>(bytes[i]), false});
      } else {
        // JIS X 0208 in 7-bit bytes is EUC-JP without the high bits.
        if (enc == "JIS") {
          for (char& c : seq) c = static_cast<char>(c | 0x80);
        }
        const bool ok = convert(enc == "JIS" ? "EUC-JP" : enc, seq, &chars) && chars.size() == 1;
        out.push_back({ok ? chars[0] : 0xFFFD, len > 1});
      }
      i += len;
    }
    return out;
  }
  const Table& t = table(mode.table);
  // Printable runs through the table's converter; what it refuses, and
  // control bytes, one U+FFFD a byte.
  for (size_t i = 0; i < n;) {
    if (bytes[i] < 0x20) {
      out.push_back({0xFFFD, false});
      ++i;
      continue;
    }
    size_t j = i;
    while (j < n && bytes[j] >= 0x20) ++j;
    const std::string run(reinterpret_cast<const char*>(bytes + i), j - i);
    if (t.number != 1 && convert(t.iconv_name, run, &chars)) {
      for (char32_t c : chars) out.push_back({c, false});
    } else {
      for (size_t k = i; k < j; ++k) {
        const uint8_t b = bytes[k];
        char32_t c = b;
        if (b >= 0x80) {
          const bool letter = t.number != 1 || (b >= 0xA1 && b <= 0xDF);
          c = letter && convert(t.iconv_name, std::string(1, static_cast<char>(b)), &chars) &&
                      chars.size() == 1
                  ? chars[0]
                  : 0xFFFD;
        }
        out.push_back({c, false});
      }
    }
    i = j;
  }
  return out;
}

}  // namespace qvp
