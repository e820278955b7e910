// quillmar: prints on an ESC/POS receipt printer from scripts, cron jobs and
// a terminal, through the Quillmar library.
#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "printer_models.h"
#include "quillmar.h"

namespace qcli {
namespace {

const char kUsage[] =
    "usage: quillmar [--tcp ADDR | --serial PATH] [--model NAME | --profile N] [--trace]\n"
    "                COMMAND [ARGS...]\n"
    "The printer: --tcp ADDR (an IPv4 address, port 9100) or --serial PATH, else\n"
    "QUILLMAR_PRINTER (tcp:192.0.2.10 or serial:/dev/ttyUSB0).\n"
    "  --model NAME   the printer model (RQ41-A, RQ50, RQ12-F, RQ41-H, ...), which\n"
    "                 sets the model profile\n"
    "  --profile N    the model profile, 0 to 3 (default 0)\n"
    "  --trace        trace the library's traffic on standard error (QUILLMAR_TRACE)\n"
    "Commands:\n";

struct Connection {
  std::string tcp, serial, model;
  int profile = 0;
  bool open = false;
} g_connection;

void print_usage(FILE* to) {
  std::fputs(kUsage, to);
  for (const Command& c : commands()) std::fprintf(to, "  %-12s %s\n", c.name, c.summary);
  std::fputs("\"quillmar COMMAND --help\" describes a command; man quillmar has it all.\n", to);
}

bool take_printer(const std::string& printer, Connection* c, std::string* error) {
  if (printer.rfind("tcp:", 0) == 0) {
    c->tcp = printer.substr(4);
  } else if (printer.rfind("serial:", 0) == 0) {
    c->serial = printer.substr(7);
  } else {
    *error = "QUILLMAR_PRINTER is \"" + printer + "\": give tcp:ADDR or serial:PATH";
    return false;
  }
  return true;
}

// --trace: the library traces when QUILLMAR_TRACE is set as a connection
// opens, and the command opens only after reading its whole command line.
void ask_for_trace() {
  if (std::getenv("QUILLMAR_TRACE") == nullptr) ::setenv("QUILLMAR_TRACE", "1", 1);
}

}  // namespace

int fail(int status, const std::string& message) {
  std::fprintf(stderr, "quillmar: %s\n", message.c_str());
  return status;
}

bool connect_printer() {
  Connection& c = g_connection;
  if (!c.tcp.empty()) {
    if (AbreSocket(c.tcp.c_str(), c.profile) != 1) {
      fail(kFailed, "cannot connect to " + c.tcp + " port 9100");
      return false;
    }
  } else if (AbrePortaSerial(c.serial.c_str(), c.profile) != 1) {
    fail(kFailed, "cannot open the serial port " + c.serial +
                      " (missing, no serial line, or held by another program)");
    FechaPortaSerial();
    return false;
  }
  c.open = true;
  return true;
}

void disconnect_printer() {
  Connection& c = g_connection;
  if (!c.open) return;
  if (!c.tcp.empty())
    FechaSocket();
  else
    FechaPortaSerial();
  c.open = false;
}

}  // namespace qcli

using namespace qcli;

int main(int argc, char** argv) {
  Connection& c = g_connection;
  bool profile_given = false;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--help" || a == "-h") {
      print_usage(stdout);
      return 0;
    } else if (a == "--trace") {
      ask_for_trace();
    } else if (a == "--tcp" || a == "--serial" || a == "--model" || a == "--profile") {
      if (!has_value) return fail(kBadInput, a + " needs a value");
      const std::string v = argv[++i];
      if (a == "--tcp")
        c.tcp = v, c.serial.clear();
      else if (a == "--serial")
        c.serial = v, c.tcp.clear();
      else if (a == "--model")
        c.model = v;
      else if (!to_int(v, 0, 3, &c.profile))
        return fail(kBadInput, "--profile takes 0 to 3");
      else
        profile_given = true;
    } else {
      return fail(kBadInput, "unknown option " + a + " (see quillmar --help)");
    }
  }
  if (i >= argc) {
    print_usage(stderr);
    return kBadInput;
  }
  const std::string name = argv[i++];
  const Command* command = find_command(name);
  if (command == nullptr)
    return fail(kBadInput, "unknown command " + name + " (see quillmar --help)");
  const std::vector<std::string> args(argv + i, argv + argc);
  for (const std::string& a : args) {
    if (a == "--") break;
    if (a == "--help" || a == "-h") {
      std::printf("usage: quillmar [printer options] %s\n", command->help);
      return 0;
    }
  }

  if (command->needs_printer) {
    std::string error;
    if (c.tcp.empty() && c.serial.empty()) {
      const char* env = std::getenv("QUILLMAR_PRINTER");
      if (env == nullptr || *env == '\0') {
        return fail(kBadInput, "no printer: give --tcp ADDR, --serial PATH or QUILLMAR_PRINTER");
      }
      if (!take_printer(env, &c, &error)) return fail(kBadInput, error);
    }
    in_addr ignored{};
    if (!c.tcp.empty() && ::inet_pton(AF_INET, c.tcp.c_str(), &ignored) != 1) {
      return fail(kBadInput, c.tcp + " is no IPv4 address (dotted decimal, no names)");
    }
    if (c.tcp.empty() && c.serial.empty()) return fail(kBadInput, "the printer has an empty name");
    if (!c.model.empty()) {
      const quillmar::PrinterModel* m = nullptr;
      for (const quillmar::PrinterModel& k : quillmar::kPrinterModels) {
        if (c.model == k.name) m = &k;
      }
      if (m == nullptr) {
        std::string names;
        for (const quillmar::PrinterModel& k : quillmar::kPrinterModels)
          names += std::string(names.empty() ? "" : ", ") + k.name;
        return fail(kBadInput, "unknown model " + c.model + " (one of " + names + ")");
      }
      if (profile_given) return fail(kBadInput, "give --model or --profile, not both");
      c.profile = c.tcp.empty() ? m->serial : m->tcp;
    }
  }
  const int status = command->run(args);
  disconnect_printer();
  return status;
}
