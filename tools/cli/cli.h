// The command's pieces shared between its files: failures, option parsing
// and the printer connection.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace qcli {

// Exit statuses: 0 done, 1 the printer failed or could not be reached, 2 bad
// input (nothing was sent). `status` has codes of its own (see status.cpp).
inline constexpr int kFailed = 1;
inline constexpr int kBadInput = 2;

// One line on standard error, "quillmar: " first; returns the status given.
int fail(int status, const std::string& message);

// A subcommand's options as given: names taking a value, and flags.
struct OptionSpec {
  std::vector<std::string> with_value;
  std::vector<std::string> flags;
};

struct Parsed {
  std::map<std::string, std::string> values;  // flags map to ""
  std::vector<std::string> args;
  bool has(const std::string& name) const { return values.count(name) != 0; }
  std::string get(const std::string& name, const std::string& otherwise = "") const;
};

// Parses `argv` (the subcommand's arguments); "--" ends the options. False
// with the reason when an option is unknown or lacks its value.
bool parse(const std::vector<std::string>& argv, const OptionSpec& known, Parsed* out,
           std::string* error);

// A whole decimal number within [lo, hi]; false otherwise.
bool to_int(const std::string& s, long lo, long hi, int* out);

// Reads an option's number (or `otherwise` when absent); false with the
// reason when it is no number within [lo, hi].
bool int_option(const Parsed& p, const std::string& name, long lo, long hi, int otherwise, int* out,
                std::string* error);

// One of several words: the index of `word` in `names`, or -1.
int word_index(const std::string& word, const std::vector<std::string>& names);

// --align left|center|right to 0, 1, 2.
bool align_option(const Parsed& p, int* out, std::string* error);

// Opens the printer the command line or QUILLMAR_PRINTER names; false after
// saying why on standard error.
bool connect_printer();
void disconnect_printer();

}  // namespace qcli
