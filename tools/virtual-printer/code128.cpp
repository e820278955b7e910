/*
 * Turns bytes into one row of Code 128 bars and spaces. A list of symbol values is built first,
 * then a check symbol and the stop are added and each value is expanded to its widths. Data that
 * opens with {A, {B or {C is followed selector by selector; GS1 data without such an opening has
 * its sets chosen from its runs of digits. Both ways fill an Encoder, and a non-empty error in it
 * ends the work without bits.
 */
#include <cctype>

#include "symbols.h"

namespace qvp {
namespace {

// Bar and space widths of the 107 Code 128 symbols (106 is the stop, with its
// final bar).
constexpr const char* kPatterns[107] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212",
    "221213", "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221",
    "223211", "221132", "221231", "213212", "223112", "312131", "311222", "321122", "321221",
    "312212", "322112", "322211", "212123", "212321", "232121", "111323", "131123", "131321",
    "112313", "132113", "132311", "211313", "231113", "231311", "112133", "112331", "132131",
    "113123", "113321", "133121", "313121", "211331", "231131", "213113", "213311", "213131",
    "311123", "311321", "331121", "312113", "312311", "332111", "314111", "221411", "431111",
    "111224", "111422", "121124", "121421", "141122", "141221", "112214", "112412", "122114",
    "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111", "111242",
    "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311",
    "113141", "114131", "311141", "411131", "211412", "211214", "211232", "2331112"};

constexpr int kStartA = 103, kStartB = 104, kStartC = 105, kStop = 106;
// What a value means depends on the set in force: 101 within set A and 100 within set B are FNC4,
// not switches.
constexpr int kCodeA = 101, kCodeB = 100, kCodeC = 99, kShift = 98;
constexpr int kFnc1 = 102, kFnc2 = 97, kFnc3 = 96;

enum Set { A, B, C };

// Value of a byte in set A or B, or -1.
int value_in(Set s, uint8_t b) {
  // In set A the control bytes come after the printable ones: 0x0A gives 74, 'A' gives 33.
  if (s == A) {
    if (b < 0x20) return b + 64;
    if (b < 0x60) return b - 0x20;
    return -1;
  }
  if (b >= 0x20 && b < 0x80) return b - 0x20;
  return -1;
}

struct Encoder {
  std::vector<int> values;
  std::string hri;
  std::string error;
};

// Follows the selectors of the printer's form.
void encode_selected(const std::vector<uint8_t>& d, bool gs1, Encoder& e) {
  if (d.size() < 2 || d[0] != '{' || (d[1] != 'A' && d[1] != 'B' && d[1] != 'C')) {
    e.error = "CODE128 data must start with {A, {B or {C";
    return;
  }
  Set set = d[1] == 'A' ? A : d[1] == 'B' ? B : C;
  e.values.push_back(set == A ? kStartA : set == B ? kStartB : kStartC);
  if (gs1) e.values.push_back(kFnc1);
  bool shift = false;
  char digits[3];
  for (size_t i = 2; i < d.size(); ++i) {
    const uint8_t b = d[i];
    if (b == '{' && i + 1 < d.size() && d[i + 1] != '{') {
      const uint8_t f = d[++i];
      switch (f) {
        case 'A':
          // Naming the set already in force emits nothing: the value would read as FNC4 in set A
          // or B, and as the digits 99 in set C.
          if (set != A) e.values.push_back(kCodeA);
          set = A;
          break;
        case 'B':
          if (set != B) e.values.push_back(kCodeB);
          set = B;
          break;
        case 'C':
          if (set != C) e.values.push_back(kCodeC);
          set = C;
          break;
        case 'S':
          if (set == C) {
            e.error = "{S in code set C";
            return;
          }
          e.values.push_back(kShift);
          shift = true;
          break;
        case '1': e.values.push_back(kFnc1); break;
        case '2': e.values.push_back(kFnc2); break;
        case '3': e.values.push_back(kFnc3); break;
        case '4':
          // In set C the values 100 and 101 switch sets, so FNC4 cannot be written there.
          if (set == C) {
            e.error = "{4 in code set C";
            return;
          }
          e.values.push_back(set == A ? kCodeA : kCodeB);
          break;
        default: e.error = "unknown selector {" + std::string(1, static_cast<char>(f)); return;
      }
      continue;
    }
    if (b == '{') ++i;  // {{ stands for one brace
    // Set C data is one number a byte, not ASCII digits: byte 5 gives the value 5 and the text 05.
    if (set == C && !shift) {
      if (b > 99) {
        e.error = "a byte above 99 in code set C";
        return;
      }
      e.values.push_back(b);
      digits[0] = static_cast<char>('0' + b / 10);
      digits[1] = static_cast<char>('0' + b % 10);
      digits[2] = 0;
      e.hri += digits;
      continue;
    }
    // A shift looks this one byte up in the other set, then lapses; the set in force stays as it
    // was.
    const Set in = shift ? (set == A ? B : A) : set;
    shift = false;
    const int v = value_in(in, b);
    if (v < 0) {
      e.error = "a byte outside the code set";
      return;
    }
    e.values.push_back(v);
    e.hri += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : ' ';
  }
}

// GS1-128 from plain text: set C for pairs of digits, set B elsewhere.
void encode_plain(const std::vector<uint8_t>& raw, Encoder& e) {
  // Brackets and spaces stay in the readable text but are not encoded: "(01)12" becomes the values
  // 105, 102, 1, 12.
  std::vector<uint8_t> d;
  for (uint8_t b : raw) {
    if (b != '(' && b != ')' && b != ' ') d.push_back(b);
    e.hri += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : ' ';
  }
  auto digit_run = [&](size_t i) {
    size_t k = i;
    while (k < d.size() && std::isdigit(d[k])) ++k;
    return k - i;
  };
  int set = -1;
  for (size_t i = 0; i < d.size();) {
    const size_t run = digit_run(i);
    if (run >= 2) {
      if (set != C) {
        e.values.push_back(set < 0 ? kStartC : kCodeC);
        if (set < 0) e.values.push_back(kFnc1);
        set = C;
      }
      // Takes the run in pairs. An odd run leaves its last digit for set B below: "123" gives 105,
      // 102, 12, then 100 to switch and 19 for the 3.
      for (size_t k = 0; k + 1 < run; k += 2, i += 2) {
        e.values.push_back((d[i] - '0') * 10 + (d[i + 1] - '0'));
      }
      if (run % 2 == 0) continue;
    }
    if (set != B) {
      e.values.push_back(set < 0 ? kStartB : kCodeB);
      if (set < 0) e.values.push_back(kFnc1);
      set = B;
    }
    const int v = value_in(B, d[i]);
    if (v < 0) {
      e.error = "a byte outside code set B";
      return;
    }
    e.values.push_back(v);
    ++i;
  }
  // With nothing to encode, the start and FNC1 still go out, as the checksum reads the first
  // value.
  if (set < 0) {
    e.values.push_back(kStartC);
    e.values.push_back(kFnc1);
  }
}

}  // namespace

Modules encode_code128(const std::vector<uint8_t>& data, bool gs1) {
  Encoder e;
  const bool selected =
      data.size() >= 2 && data[0] == '{' && (data[1] == 'A' || data[1] == 'B' || data[1] == 'C');
  if (gs1 && !selected) {
    encode_plain(data, e);
  } else {
    encode_selected(data, gs1, e);
  }
  Modules m;
  if (!e.error.empty()) {
    m.error = e.error;
    return m;
  }
  if (!gs1 && e.values.size() < 2) {
    m.error = "no CODE128 data";
    return m;
  }
  // The start symbol and the first value after it both weigh 1. For "{BA" the values are 104 and
  // 33, the sum 137 and the check symbol 34.
  int sum = e.values[0];
  for (size_t i = 1; i < e.values.size(); ++i) sum += static_cast<int>(i) * e.values[i];
  e.values.push_back(sum % 103);
  e.values.push_back(kStop);
  std::vector<uint8_t> row;
  for (int v : e.values) {
    // Each symbol opens with a bar. Six widths end on a space, so the next symbol's bar stands
    // apart; the stop's seventh width closes the row with a bar.
    bool bar = true;
    for (const char* p = kPatterns[v]; *p; ++p) {
      row.insert(row.end(), static_cast<size_t>(*p - '0'), bar ? 1 : 0);
      bar = !bar;
    }
  }
  m.width = static_cast<int>(row.size());
  m.rows = 1;
  m.bits = std::move(row);
  m.hri = e.hri;
  return m;
}

}  // namespace qvp
