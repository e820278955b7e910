// The comma-separated decimal lists of the raw command and Code 128 exports:
// the number scanner against the C library's "%d", the piece count against
// the split, the in-place split against the text, and the frame lengths.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/number_list.h"
#include "exports/frames.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "list_parser: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fr = quillmar::frames;
  if (size > 4096) return 0;
  // The text as a caller hands it: up to the first NUL.
  const std::string text(reinterpret_cast<const char*>(data),
                         strnlen(reinterpret_cast<const char*>(data), size));
  const size_t pieces = quillmar::count_pieces(text.c_str());

  // Each piece scans as "%d" would.
  {
    std::vector<char> list(text.begin(), text.end());
    list.push_back('\0');
    char* save = nullptr;
    size_t seen = 0;
    for (char* p = strtok_r(list.data(), ",", &save); p; p = strtok_r(nullptr, ",", &save)) {
      ++seen;
      int32_t value = 0;
      int reference = 0;
      const bool scanned = quillmar::scan_decimal(p, &value);
      const bool scanned_ref = std::sscanf(p, "%d", &reference) == 1;
      check(scanned == scanned_ref, "scan_decimal disagrees with %d on whether a number is there");
      if (scanned) check(value == reference, "scan_decimal disagrees with %d on the value");
    }
    check(seen == pieces, "count_pieces disagrees with the split");
  }

  // The split only turns commas into NULs, and reads every piece.
  {
    std::vector<char> list(text.begin(), text.end());
    list.push_back('\0');
    uint8_t out[quillmar::kListParseArea] = {};
    check(quillmar::parse_byte_list(list.data(), out, sizeof out) == pieces, "piece count");
    for (size_t i = 0; i < text.size(); ++i) {
      check(list[i] == text[i] || (text[i] == ',' && list[i] == '\0'), "split changed a non-comma");
    }
    check(list[text.size()] == '\0', "split wrote past the text");
  }

  // The one-pass reader of the raw command and Code 128 lists: the same bytes
  // and the same cuts as the split, zeros past the last piece; a refused list
  // left as it was.
  {
    std::vector<char> list(text.begin(), text.end()), split = list;
    list.push_back('\0');
    split.push_back('\0');
    uint8_t area[quillmar::kListParseArea];
    uint8_t expected[quillmar::kListParseArea] = {};
    quillmar::parse_byte_list(split.data(), expected, sizeof expected);
    const bool read = quillmar::read_byte_list(list.data(), area);
    check(read == (pieces <= quillmar::kMaxListPieces), "list reader refusal");
    if (read) {
      check(std::memcmp(area, expected, sizeof area) == 0, "list reader bytes");
      check(list == split, "list reader cuts");
    } else {
      check(std::memcmp(list.data(), text.c_str(), text.size() + 1) == 0, "refused list was cut");
    }
  }

  // The raw command frame: ESC @, the bytes up to the first zero, LF; a list
  // of too many pieces is refused before it is split.
  {
    std::vector<char> list(text.begin(), text.end());
    list.push_back('\0');
    uint8_t frame[fr::kRawFrameCapacity];
    const size_t n = fr::raw_command(frame, list.data());
    if (pieces > quillmar::kMaxListPieces) {
      check(n == 0, "an over-long raw list was not refused");
      check(std::memcmp(list.data(), text.c_str(), text.size() + 1) == 0, "refused list was split");
    } else {
      check(n >= 3 && n <= 2 + pieces + 1, "raw frame length");
      check(frame[0] == 0x1B && frame[1] == 0x40 && frame[n - 1] == 0x0A, "raw frame bounds");
      for (size_t i = 2; i + 1 < n; ++i) check(frame[i] != 0, "zero byte inside a raw payload");
    }
  }

  // Code 128: 44 bytes, or two frames of 35; 0 for a refused list.
  {
    std::vector<char> a(text.begin(), text.end());
    a.push_back('\0');
    std::vector<char> b = a;
    const int32_t pos = size > 0 ? static_cast<int8_t>(data[0]) : 0;
    uint8_t one[fr::kCode128FrameSize];
    uint8_t first[fr::kCode128HalfFrameSize], second[fr::kCode128HalfFrameSize];
    const size_t n1 = fr::code128c(one, a.data(), pos, pos / 3);
    const size_t n2 = fr::code128_halves(first, second, b.data(), pos, pos / 3, pos / 5);
    const bool refused = pieces > quillmar::kMaxListPieces;
    check(n1 == (refused ? 0 : fr::kCode128FrameSize), "Code 128 frame length");
    check(n2 == (refused ? 0 : fr::kCode128HalfFrameSize), "Code 128 half frame length");
  }
  return 0;
}
