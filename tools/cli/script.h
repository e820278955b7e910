// Receipt scripts: sub-commands one per line, sent as one confirmed job.
#pragma once

#include <string>
#include <vector>

namespace qcli {

class Printer;

// Runs the script `path` ("-": standard input) on the printer: every line's
// sub-command built into one job, which goes out and is confirmed once the
// last line is read; a line that fails drops the whole job unsent. The exit
// status.
int run_script(const std::string& path, Printer* printer);

// Splits a script line into words as a shell does: blanks between words,
// '...' as it is, "..." with \" and \\, a backslash taking the next
// character as it is. False with the reason for an unclosed quote.
bool split_words(const std::string& line, std::vector<std::string>* words, std::string* error);

}  // namespace qcli
