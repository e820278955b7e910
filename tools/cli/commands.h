// The sub-commands of quillmar. Their options are rows of the option table
// (options.cpp); each command checks its input before it opens the printer.
#pragma once

#include <string>
#include <vector>

#include "cli.h"

namespace qcli {

class Printer;

struct Command {
  const char* name;
  const char* arguments;    // what follows the options in the usage line
  const char* summary;      // one line, for quillmar --help
  const char* description;  // the lines of COMMAND --help after its usage
  bool needs_printer;
  // `printer` is null for a command that needs none.
  int (*run)(const Parsed& options, Printer* printer);
};

const std::vector<Command>& commands();
const Command* find_command(const std::string& name);

// Exit statuses of `status`: the state (an open drawer and paper near its
// end are said in the words, not in the status).
enum StatusExit {
  kOnline = 0,
  kOffline = 3,
  kPaperOut = 4,
  kCoverOpen = 5,
  kNoReply = 6,
};

}  // namespace qcli
