// The option strings of the printer object: "key=value" pairs separated by
// commas, a key alone for a flag ("fit", "reset"). Each call that takes them
// has one table (option_tables.h) saying every key, what its value may be,
// its default and its meaning; one parser reads a string against a table
// and writes every refusal from it, so that each range and word list is
// written once, and qm_option_at gives the same tables out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar {

enum class OptionKind {
  kInteger,  // a whole decimal number within [lo, hi]
  kWord,     // one of `words`
  kFlag,     // alone, or =0/1 (off/on, no/yes, false/true)
  kText,     // any text, read by the call itself
};

// hi of an integer option that goes up to the printer's paper width in dots.
inline constexpr long kPaperWidth = -1;

// One key of a call's options.
struct OptionRow {
  const char* key;
  OptionKind kind;
  long lo, hi;        // kInteger: the range
  const char* words;  // kWord: the words, "|" between them, a word's other
                      // spellings after "/" ("left|center/centre|right");
                      // kInteger: a word it takes besides numbers, or ""
  long initial;       // the value the call uses when the key is not given
                      // (kWord: its word's index; kInteger with a word: the
                      // word's value is word_value)
  long word_value;    // kInteger: what its word stands for
  const char* shown;  // the default in words where it is no value ("the
                      // profile's"); nullptr: `initial` written out
  const char* meaning;
};

// A call's table.
struct CallOptions {
  const char* call;  // "qm_qr"
  const OptionRow* entries;
  size_t count;
};

struct Option {
  std::string key;
  std::string value;
  bool has_value = false;
  int entry = -1;   // its row in the call's table, once read against one
  long number = 0;  // the value read: the number, the word's index, 0 or 1
};

// One call's options, read against its table: `list` in the order given;
// value[i] and given[i] by the table's rows (value[i] the row's initial
// value where not given).
struct OptionValues {
  static constexpr size_t kMax = 12;
  std::vector<Option>* list = nullptr;
  long value[kMax] = {};
  const Option* given[kMax] = {};
  int get(size_t row) const { return static_cast<int>(value[row]); }
  bool has(size_t row) const { return given[row] != nullptr; }
  const std::string& text(size_t row) const;  // the value given ("" where not)
};

// Splits `text` (NULL or "" for none); false with the reason for an empty
// key or a key given twice.
bool parse_options(const char* text, std::vector<Option>* out, std::string* reason);

// Splits `text` into `list` and reads each option against `table`; false
// with the reason for a key the table lacks or a value its row refuses.
// `paper_dots` is the limit of a kPaperWidth row.
bool read_options(const CallOptions& table, const char* text, long paper_dots,
                  std::vector<Option>* list, OptionValues* out, std::string* reason);

// The value as a whole decimal number within [lo, hi]; false with the
// reason, which names the key.
bool option_int(const Option& o, long lo, long hi, int* out, std::string* reason);

// The words of a kWord row as a reader sees them: "left, center or right".
std::string listed_words(const OptionRow& s);

// A row's default in words: its `shown`, or its initial value written out
// (the number, the word at its index, on or off).
std::string default_words(const OptionRow& s);

// Bytes written as hexadecimal pairs, spaces allowed ("16 12 12").
bool parse_hex(std::string_view text, std::vector<unsigned char>* out);

}  // namespace quillmar
