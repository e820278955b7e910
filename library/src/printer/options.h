// The option strings of the printer object: "key=value" pairs separated by
// commas, a key alone for a flag ("fit", "reset").
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar {

struct Option {
  std::string key;
  std::string value;
  bool has_value = false;
};

// Splits `text` (NULL or "" for none); false with the reason for an empty
// key or a key given twice.
bool parse_options(const char* text, std::vector<Option>* out, std::string* reason);

// The value as a whole decimal number within [lo, hi]; false with the
// reason, which names the key.
bool option_int(const Option& o, long lo, long hi, int* out, std::string* reason);

// The value as one of `words`: its index; false with the reason.
bool option_word(const Option& o, std::initializer_list<std::string_view> words, int* out,
                 std::string* reason);

// "unknown option "x" (known: a, b, c)".
std::string unknown_option(const Option& o, std::string_view known);

// The value as a 0 or 1 flag.
bool option_flag(const Option& o, bool* out, std::string* reason);

// Bytes written as hexadecimal pairs, spaces allowed ("16 12 12").
bool parse_hex(std::string_view text, std::vector<unsigned char>* out);

}  // namespace quillmar
