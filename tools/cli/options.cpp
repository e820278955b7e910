// Option parsing of the subcommands.
#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "cli.h"

namespace qcli {

std::string Parsed::get(const std::string& name, const std::string& otherwise) const {
  const auto it = values.find(name);
  return it == values.end() ? otherwise : it->second;
}

bool parse(const std::vector<std::string>& argv, const OptionSpec& known, Parsed* out,
           std::string* error) {
  const auto listed = [](const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
  };
  bool options = true;
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    if (!options || a.size() < 2 || a[0] != '-' || (a[1] >= '0' && a[1] <= '9')) {
      out->args.push_back(a);
    } else if (a == "--") {
      options = false;
    } else if (listed(known.flags, a)) {
      out->values[a] = "";
    } else if (listed(known.with_value, a)) {
      if (i + 1 >= argv.size()) {
        *error = a + " needs a value";
        return false;
      }
      out->values[a] = argv[++i];
    } else {
      *error = "unknown option " + a;
      return false;
    }
  }
  return true;
}

bool to_int(const std::string& s, long lo, long hi, int* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  *out = static_cast<int>(v);
  return true;
}

bool int_option(const Parsed& p, const std::string& name, long lo, long hi, int otherwise, int* out,
                std::string* error) {
  if (!p.has(name)) {
    *out = otherwise;
    return true;
  }
  if (to_int(p.get(name), lo, hi, out)) return true;
  *error = name + " takes a number from " + std::to_string(lo) + " to " + std::to_string(hi);
  return false;
}

int word_index(const std::string& word, const std::vector<std::string>& names) {
  const auto it = std::find(names.begin(), names.end(), word);
  return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

bool align_option(const Parsed& p, int* out, std::string* error) {
  const std::string a = p.get("--align", "left");
  *out = word_index(a == "centre" ? "center" : a, {"left", "center", "right"});
  if (*out >= 0) return true;
  *error = "--align takes left, center or right";
  return false;
}

}  // namespace qcli
