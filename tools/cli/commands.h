// The subcommands of quillmar.
#pragma once

#include <string>
#include <vector>

namespace qcli {

struct Command {
  const char* name;
  const char* summary;
  const char* help;  // usage line and options, for COMMAND --help
  bool needs_printer;
  int (*run)(const std::vector<std::string>& args);
};

const std::vector<Command>& commands();
const Command* find_command(const std::string& name);

// Exit statuses of `status`: the state, plus kDrawerOpen when the drawer is
// open.
enum StatusExit {
  kOnline = 0,
  kOffline = 3,
  kPaperOut = 4,
  kCoverOpen = 5,
  kNoReply = 6,
  kDrawerOpen = 8,
};

}  // namespace qcli
