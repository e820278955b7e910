// quillmar: prints on an ESC/POS receipt printer from scripts, cron jobs and
// a terminal, through the Quillmar library's printer objects: one
// connection and one job per invocation, confirmed by the printer.
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "cli.h"
#include "commands.h"
#include "printer.h"
#include "quillmar_printer.h"
#include "script.h"

namespace qcli {
namespace {

// The stream is a parameter because the same text serves two cases: --help writes it to standard
// output with status 0, a command line without a command to standard error with kBadInput.
void print_usage(FILE* to) {
  std::fputs(
      "usage: quillmar [printer options] COMMAND [options] [ARGS...]\n"
      "       quillmar [printer options] SCRIPT|-\n"
      "A SCRIPT (or standard input) holds sub-commands one per line (\"text --bold Hi\",\n"
      "\"cut\"; # comments), sent as one job the printer confirms.\n"
      "The printer: --tcp, --serial, --file or --usb, else QUILLMAR_PRINTER\n"
      "(tcp:HOST[:PORT], serial:PATH, file:PATH, usb:VENDOR:PRODUCT[:SERIAL] or memory:,\n"
      "which writes the bytes to standard output); quillmar devices lists those present.\n"
      "Printer options:\n",
      to);
  std::fputs(option_help("").c_str(), to);
  // The models, wrapped at 80 columns.
  std::string line = "Models:";
  std::istringstream names(model_names());
  for (std::string n; names >> n;) {
    // The 1 is the space before the name: a line of 72 characters still takes a name of 7 and ends
    // at exactly 80, while a name of 8 starts a new line. That line is indented by the width of
    // "Models:".
    if (line.size() + 1 + n.size() > 80) {
      std::fprintf(to, "%s\n", line.c_str());
      line = "       ";
    }
    line += " " + n;
  }
  std::fprintf(to, "%s\n", line.c_str());
  std::fputs("Commands:\n", to);
  for (const Command& c : commands()) std::fprintf(to, "  %-12s %s\n", c.name, c.summary);
  std::fputs("\"quillmar COMMAND --help\" describes a command; man quillmar has it all.\n", to);
}

void print_command_help(const Command& c) {
  const std::string options = option_help(c.name);
  // The second and third strings bring their own leading space, so a command without options or
  // arguments leaves no gap in the usage line.
  std::printf("usage: quillmar [printer options] %s%s%s%s\n", c.name,
              options.empty() ? "" : " [options]", *c.arguments ? " " : "", c.arguments);
  std::fputs(c.description, stdout);
  if (!options.empty()) std::printf("Options:\n%s", options.c_str());
}

}  // namespace

}  // namespace qcli

using namespace qcli;

int main(int argc, char** argv) {
  const std::vector<std::string> words(argv + 1, argv + argc);
  Parsed printer_options;
  size_t used = 0;
  std::string error;
  // The command line is parsed in two passes. This one knows only the printer's options (command
  // "") and stops at the first plain word, whose index it leaves in `used`; the second, below,
  // reads what follows the name against that command's own rows.
  if (!parse(words, "", true, &printer_options, &used, &error)) return fail(kBadInput, error);
  if (printer_options.has("--help")) {
    print_usage(stdout);
    return 0;
  }
  if (printer_options.has("--version")) {
    std::printf("quillmar %s\n", qm_version());
    return 0;
  }
  if (used >= words.size()) {
    print_usage(stderr);
    return kBadInput;
  }
  const std::string name = words[used];
  const Command* command = find_command(name);
  // "-" or a file that is no command's name: a script of sub-commands.
  struct stat st {};
  // A command's name wins over a file of the same name, because the path is looked at only when no
  // command was found.
  if (command == nullptr && (name == "-" || ::stat(name.c_str(), &st) == 0)) {
    if (used + 1 < words.size())
      return fail(kBadInput, "a script takes no arguments after its name: " + words[used + 1]);
    // A value already in the environment is kept, so --trace does not overwrite what the caller
    // chose.
    if (printer_options.has("--trace") && std::getenv("QUILLMAR_TRACE") == nullptr)
      ::setenv("QUILLMAR_TRACE", "1", 1);
    Target target;
    if (const int s = read_target(printer_options, &target)) return s;
    Printer printer(target);
    return run_script(name, &printer);
  }
  if (command == nullptr)
    return fail(kBadInput, "unknown command " + name + " (see quillmar --help)");
  Parsed options;
  const std::vector<std::string> rest(words.begin() + static_cast<long>(used) + 1, words.end());
  if (!parse(rest, name, false, &options, nullptr, &error)) return fail(kBadInput, error);
  // Help is answered before any target is read, so it works with no printer configured. A wrong
  // option beside --help is still refused, since the parse comes first.
  if (options.has("--help")) {
    print_command_help(*command);
    return 0;
  }
  if (!command->needs_printer) return command->run(options, nullptr);

  // image's and store-logos' --paper is the printer's.
  if (options.has("--paper")) {
    // Giving the same width in both places is accepted; only two different widths are refused.
    if (printer_options.has("--paper") &&
        printer_options.get("--paper") != options.get("--paper")) {
      return fail(kBadInput, "--paper is given twice, " + printer_options.get("--paper") + " and " +
                                 options.get("--paper"));
    }
    // Must come before read_target, which is handed the printer's options and not the command's.
    printer_options.values["--paper"] = options.get("--paper");
  }
  // The library traces when QUILLMAR_TRACE is set as a printer opens.
  if (printer_options.has("--trace") && std::getenv("QUILLMAR_TRACE") == nullptr)
    ::setenv("QUILLMAR_TRACE", "1", 1);
  Target target;
  if (const int s = read_target(printer_options, &target)) return s;
  Printer printer(target);
  return command->run(options, &printer);
}
