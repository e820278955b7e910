#include "printer/options.h"

#include <cerrno>
#include <cstdlib>

namespace quillmar {

bool parse_options(const char* text, std::vector<Option>* out, std::string* reason) {
  out->clear();
  if (text == nullptr) return true;
  const std::string_view all(text);
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find(',', start);
    if (end == std::string_view::npos) end = all.size();
    std::string_view piece = all.substr(start, end - start);
    while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
    if (!piece.empty()) {
      Option o;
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

bool option_int(const Option& o, long lo, long hi, int* out, std::string* reason) {
  const char* s = o.value.c_str();
  char* end = nullptr;
  errno = 0;
  const long v = o.has_value && !o.value.empty() ? std::strtol(s, &end, 10) : 0;
  if (!o.has_value || o.value.empty() || *end != '\0' || errno != 0 || v < lo || v > hi) {
    *reason = "option " + o.key + "=" + o.value + ": give a whole number from " +
              std::to_string(lo) + " to " + std::to_string(hi);
    return false;
  }
  *out = static_cast<int>(v);
  return true;
}

bool option_word(const Option& o, std::initializer_list<std::string_view> words, int* out,
                 std::string* reason) {
  int i = 0;
  for (std::string_view w : words) {
    if (o.value == w) {
      *out = i;
      return true;
    }
    ++i;
  }
  std::string list;
  for (std::string_view w : words) list += (list.empty() ? "" : ", ") + std::string(w);
  *reason = "option " + o.key + "=" + o.value + ": give one of " + list;
  return false;
}

std::string unknown_option(const Option& o, std::string_view known) {
  return "unknown option \"" + o.key + "\" (known: " + std::string(known) + ")";
}

bool option_flag(const Option& o, bool* out, std::string* reason) {
  if (!o.has_value || o.value == "1" || o.value == "on" || o.value == "yes" || o.value == "true") {
    *out = true;
    return true;
  }
  if (o.value == "0" || o.value == "off" || o.value == "no" || o.value == "false") {
    *out = false;
    return true;
  }
  *reason = "option " + o.key + "=" + o.value + ": give 0 or 1";
  return false;
}

bool parse_hex(std::string_view text, std::vector<unsigned char>* out) {
  out->clear();
  int high = -1;
  for (char c : text) {
    if (c == ' ' || c == ':') {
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
  return high < 0;
}

}  // namespace quillmar
