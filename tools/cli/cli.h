// The command's pieces shared between its files: exit statuses, failures,
// and the one option table every part of the command line is read with.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace qcli {

// Exit statuses: 0 done, 1 the printer failed or could not be reached, 2 bad
// input (nothing was sent), 3 the printer has the job but answered that it
// cannot print it (offline, cover open, paper out). `status` has codes of
// its own (commands.h).
inline constexpr int kFailed = 1;
inline constexpr int kBadInput = 2;
inline constexpr int kNotReady = 3;

// One line on standard error, "quillmar: " first (and in a script the
// script's name and line); returns the status given.
int fail(int status, const std::string& message);

// A script being run (script.cpp): its sub-commands take nothing from
// standard input, and `where` ("receipt:3") starts each failure's words.
bool in_script();
bool script_reads_standard_input();

// What an option's value is.
enum class Kind {
  kFlag,    // no value
  kNumber,  // a whole decimal number within [lo, hi]
  kWord,    // one of `words` ("left|center|right")
  kText,    // any text; `words` names it in the help ("PATH")
};

// One row of the option table. `commands` names the sub-commands that take
// the option, separated by spaces; "" marks a printer option, given before
// the sub-command's name. An option may have a row per meaning: qr's
// --model is not the printer's.
struct Option {
  const char* name;
  const char* commands;
  Kind kind;
  long lo, hi;
  const char* words;
  const char* help;
};

// The table (options.cpp).
const std::vector<Option>& option_table();

// A command line's options as given, checked against the table, and the
// arguments that are no options.
struct Parsed {
  std::map<std::string, std::string> values;  // flags map to ""
  std::vector<std::string> args;
  bool has(const std::string& name) const { return values.count(name) != 0; }
  std::string get(const std::string& name, const std::string& otherwise = "") const;
  // A kNumber option's value, or `otherwise` when absent (parse has checked it).
  int number(const std::string& name, int otherwise) const;
};

// Reads `argv` with the table's rows for `command` ("" for the printer
// options). A word that is no option, or "--", ends the options when
// `stop_at_argument` is set (the printer options end at the sub-command's
// name); otherwise "--" ends them and other words are arguments. False
// with the reason when an option is unknown, lacks its value or has a bad
// one. `*used` receives how many words were read.
bool parse(const std::vector<std::string>& argv, const std::string& command, bool stop_at_argument,
           Parsed* out, size_t* used, std::string* error);

// The help lines of the options of `command` ("" for the printer options).
std::string option_help(const std::string& command);

// A whole decimal number within [lo, hi]; false otherwise.
bool to_int(const std::string& s, long lo, long hi, int* out);

}  // namespace qcli
