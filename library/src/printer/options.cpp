/*
 * Turns an option string into numbers indexed by a call's table rows, and table rows back into
 * words for people. read_options is the centre: it sets the defaults, has parse_options split the
 * string, finds each key's row and lets read_value judge the value by the row's kind. Refusals are
 * worded from the same rows, so a message and the check behind it agree. The caller owns the list
 * of options, and OptionValues points into it, so the list must outlive the values and stay
 * unchanged. Functions that can refuse return false and leave a reason, except parse_hex and
 * read_flag, which only return false.
 */
#include "printer/options.h"

#include <cerrno>
#include <cstdlib>

namespace quillmar {

bool parse_options(const char* text, std::vector<Option>* out, std::string* reason) {
  out->clear();
  if (text == nullptr) return true;
  const std::string_view all(text);
  size_t start = 0;
  // An end without a comma is the text's size, so the next start lies past it and the loop stops.
  while (start <= all.size()) {
    size_t end = all.find(',', start);
    if (end == std::string_view::npos) end = all.size();
    std::string_view piece = all.substr(start, end - start);
    while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
    // Empty pieces are skipped, so "fit,,reset," gives two options. Only the spaces around a piece
    // are trimmed: "size = 4" keeps the key "size " and will match no row.
    if (!piece.empty()) {
      Option o;
      // Only the first '=' splits, so "a=b=c" has the value "b=c". Without one, eq is npos, the
      // whole piece is the key and has_value stays false, which is how a bare flag differs from
      // "fit=".
      const size_t eq = piece.find('=');
      o.key = std::string(piece.substr(0, eq));
      if (eq != std::string_view::npos) {
        o.value = std::string(piece.substr(eq + 1));
        o.has_value = true;
      }
      if (o.key.empty()) {
        *reason = "option \"" + std::string(piece) + "\" has no name";
        return false;
      }
      for (const Option& earlier : *out) {
        if (earlier.key == o.key) {
          *reason = "option " + o.key + " given twice";
          return false;
        }
      }
      out->push_back(std::move(o));
    }
    start = end + 1;
  }
  return true;
}

// The range must fit an int, as the value is narrowed after the check.
bool option_int(const Option& o, long lo, long hi, int* out, std::string* reason) {
  const char* s = o.value.c_str();
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old error would refuse a
  // good number.
  errno = 0;
  const long v = o.has_value && !o.value.empty() ? std::strtol(s, &end, 10) : 0;
  // The first two tests must come before *end: end is still null when strtol was not run. Text
  // after the digits is refused, as in "80x", where end stops at the x.
  if (!o.has_value || o.value.empty() || *end != '\0' || errno != 0 || v < lo || v > hi) {
    *reason = "option " + o.key + "=" + o.value + ": give a whole number from " +
              std::to_string(lo) + " to " + std::to_string(hi);
    return false;
  }
  *out = static_cast<int>(v);
  return true;
}

namespace {

// Calls `each` with the index and the text of every word of a "|"-separated
// list (a word's spellings still joined by "/").
template <typename Each>
void each_word(const char* words, Each&& each) {
  std::string_view all(words);
  int index = 0;
  while (!all.empty()) {
    size_t bar = all.find('|');
    std::string_view word = all.substr(0, bar);
    each(index, word);
    ++index;
    if (bar == std::string_view::npos) break;
    all.remove_prefix(bar + 1);
  }
}

// The index of `value` among the words (any of a word's spellings), or -1.
int word_index(const char* words, std::string_view value) {
  // Takes the first match and compares exactly, so "l" is not "L". In "left|center/centre|right"
  // the value "centre" fails on "center", matches the next spelling and gives index 1.
  int found = -1;
  each_word(words, [&](int index, std::string_view word) {
    while (found < 0) {
      const size_t slash = word.find('/');
      if (word.substr(0, slash) == value) found = index;
      if (slash == std::string_view::npos) break;
      word.remove_prefix(slash + 1);
    }
  });
  return found;
}

std::string known_keys(const CallOptions& table) {
  std::string keys;
  for (size_t i = 0; i < table.count; ++i) {
    keys += (i == 0 ? "" : ", ") + std::string(table.entries[i].key);
  }
  return keys;
}

bool read_flag(const Option& o, long* out) {
  // A bare key is on, but "fit=" has an empty value that matches neither list and is refused.
  if (!o.has_value || o.value == "1" || o.value == "on" || o.value == "yes" || o.value == "true") {
    *out = 1;
    return true;
  }
  if (o.value == "0" || o.value == "off" || o.value == "no" || o.value == "false") {
    *out = 0;
    return true;
  }
  return false;
}

// Reads one option against its row; false with the reason.
bool read_value(const OptionRow& s, const Option& o, long paper_dots, long* out,
                std::string* reason) {
  // The refusal's start, written only on a refusal.
  auto given = [&o] { return "option " + o.key + "=" + o.value + ": "; };
  switch (s.kind) {
    case OptionKind::kInteger: {
      // Tried before the number, as the word may stand for a value outside the range:
      // spacing=default gives -2, though its numbers run from 0 to 255.
      if (*s.words != '\0' && o.has_value && o.value == s.words) {
        *out = s.word_value;
        return true;
      }
      const long hi = s.hi == kPaperWidth ? paper_dots : s.hi;
      int v = 0;
      if (!option_int(o, s.lo, hi, &v, reason)) {
        if (*s.words != '\0') *reason += std::string(", or ") + s.words;
        return false;
      }
      *out = v;
      return true;
    }
    case OptionKind::kWord: {
      // A word key without a value gets -1 and so the same refusal as an unknown word.
      const int i = o.has_value ? word_index(s.words, o.value) : -1;
      if (i >= 0) {
        *out = i;
        return true;
      }
      *reason = given() + "give " + listed_words(s);
      return false;
    }
    case OptionKind::kFlag:
      if (read_flag(o, out)) return true;
      *reason = given() + "give 0 or 1";
      return false;
    // The text stays in the option and is fetched with OptionValues::text; the number has no
    // meaning for this kind.
    case OptionKind::kText: *out = 0; return true;
  }
  return false;
}

}  // namespace

// Returns a reference, so a row not given needs a string that outlives the call.
const std::string& OptionValues::text(size_t row) const {
  static const std::string none;
  return given[row] != nullptr ? given[row]->value : none;
}

// For "height=100" against qm_barcode's table, value[0] becomes 100 and given[0] points at the
// option, while width keeps its 3.
bool read_options(const CallOptions& table, const char* text, long paper_dots,
                  std::vector<Option>* list, OptionValues* out, std::string* reason) {
  out->list = list;
  // Goes before the parsing, so the rows hold their defaults even when the string is refused.
  for (size_t i = 0; i < table.count && i < OptionValues::kMax; ++i) {
    out->value[i] = table.entries[i].initial;
    out->given[i] = nullptr;
  }
  if (!parse_options(text, list, reason)) return false;
  for (Option& o : *list) {
    for (size_t i = 0; i < table.count && o.entry < 0; ++i) {
      if (o.key == table.entries[i].key) o.entry = static_cast<int>(i);
    }
    if (o.entry < 0) {
      *reason = "unknown option \"" + o.key + "\" for " + table.call +
                " (known: " + known_keys(table) + ")";
      return false;
    }
    const OptionRow& s = table.entries[o.entry];
    if (!read_value(s, o, paper_dots, &o.number, reason)) return false;
    out->value[o.entry] = o.number;
    // The list is complete by now; adding to it later could move its options and leave this
    // pointer dangling.
    out->given[o.entry] = &o;
  }
  return true;
}

std::string listed_words(const OptionRow& s) {
  std::vector<std::string_view> first;
  each_word(s.words,
            [&](int, std::string_view word) { first.push_back(word.substr(0, word.find('/'))); });
  std::string out;
  for (size_t i = 0; i < first.size(); ++i) {
    // The last word is joined with " or " and the ones between with ", ", so three words read
    // "left, center or right".
    out += (i == 0 ? "" : i + 1 == first.size() ? " or " : ", ") + std::string(first[i]);
  }
  return out;
}

std::string default_words(const OptionRow& s) {
  if (s.shown != nullptr) return s.shown;
  switch (s.kind) {
    case OptionKind::kInteger: return std::to_string(s.initial);
    case OptionKind::kWord: {
      std::string word;
      // An initial of -1 matches no index and gives "", which is why such rows carry shown.
      each_word(s.words, [&](int index, std::string_view w) {
        if (index == s.initial) word = std::string(w.substr(0, w.find('/')));
      });
      return word;
    }
    case OptionKind::kFlag: return s.initial != 0 ? "on" : "off";
    case OptionKind::kText: break;
  }
  return "";
}

bool parse_hex(std::string_view text, std::vector<unsigned char>* out) {
  out->clear();
  // Holds the first digit of a pair, or -1 between pairs. In "16" the 1 waits here and the 6
  // completes 1 * 16 + 6 = 22.
  int high = -1;
  for (char c : text) {
    if (c == ' ' || c == ':') {
      // A separator may stand between pairs but not inside one: "16 12" and "1612" are read, "1 6"
      // is refused.
      if (high >= 0) return false;
      continue;
    }
    int v;
    if (c >= '0' && c <= '9') {
      v = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      v = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      v = c - 'A' + 10;
    } else {
      return false;
    }
    if (high < 0) {
      high = v;
    } else {
      out->push_back(static_cast<unsigned char>(high * 16 + v));
      high = -1;
    }
  }
  // A digit left waiting means an odd count and is refused. Empty text succeeds with no bytes.
  return high < 0;
}

}  // namespace quillmar
