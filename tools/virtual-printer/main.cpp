// quillmar-virtual-printer: an ESC/POS receipt printer that runs on any
// machine, answers status queries and writes what it prints as pictures.
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "character_tables.h"
#include "control.h"
#include "lines.h"
#include "printer.h"
#include "server.h"
#include "window.h"

namespace {

// Shared by the signal handler, the server's loop and the window. It is only ever set, so a stop
// asked for before the loop starts is not lost.
std::atomic<bool> g_stop{false};
void on_signal(int) { g_stop.store(true); }

const char kUsage[] =
    "usage: quillmar-virtual-printer [options]\n"
    "  --tcp ADDR[:PORT]        listen on ADDR, port 9100 (default 127.0.0.1 when no\n"
    "                           --pty or --device)\n"
    "  --pty PATH               open a pseudo-terminal and link PATH to it (PATH must not exist)\n"
    "  --device PATH            a device node at PATH that behaves like a USB printer's\n"
    "                           (a FUSE file; PATH must not exist, but for the node a\n"
    "                           killed printer left there)\n"
    "  --paper 80|58            paper width: 576 or 384 dots (default 80)\n"
    "  --model NAME             play a model of the printer database (quillmar models): its\n"
    "                           GS I answers, ESC t numbers, paper width, cutter and QR\n"
    "  --double-byte gb18030|big5|shift_jis|euc-kr   the encoding of FS & (default gb18030)\n"
    "  --state online|offline|cover-open|paper-out   (default online)\n"
    "  --drawer open|closed     (default closed)\n"
    "  --drawer-close-after S   a drawer pulse opens the drawer for S seconds (default 5)\n"
    "  --idle-timeout S         close a TCP client that sent nothing for S seconds\n"
    "                           (default 30)\n"
    "  --hold-limit S           while another input has a job waiting, the input that\n"
    "                           holds the printer keeps it at most S seconds more (default 10)\n"
    "  --logos DIR              stored logo n is DIR/n.png, NV graphics DIR/nv-HHHH.png\n"
    "  --out DIR                jobs go to DIR/NNNN.png and DIR/NNNN.txt\n"
    "                           (default ./virtual-printer-jobs)\n"
    "  --fault refuse|no-read|no-answer|reset-after N|paper-out-after MM\n"
    "  --control PATH           a Unix socket taking lines such as \"state paper-out\",\n"
    "                           \"state online\", \"paper near-end\", \"drawer open\"\n"
    "  --show                   show the paper in a window as it prints\n";

// What the command line fills in. out_dir stays apart until main has created the directory and
// copies it into the printer's options.
struct Options {
  qvp::PrinterOptions printer;
  qvp::ServerOptions server;
  std::string out_dir = "virtual-printer-jobs";
  std::string control_path;
  bool show = false;
};

// The whole string must be a number from 0 to 1e6: "1e3" gives 1000, while "5s" and an empty
// string fail. On failure *out keeps its old value, so a default survives.
bool to_number(const char* s, double* out) {
  char* end = nullptr;
  const double v = std::strtod(s, &end);
  // Written as !(v >= 0) so that NaN, for which every comparison is false, is refused as well.
  // Infinity falls to the upper limit.
  if (end == s || *end != 0 || !(v >= 0) || v > 1e6) return false;
  *out = v;
  return true;
}

// Returns the exit code itself, so parse_options can report and leave in one statement.
int usage_error(const std::string& why) {
  std::fprintf(stderr, "quillmar-virtual-printer: %s\n%s", why.c_str(), kUsage);
  return 2;
}

// The number may be joined to the fault's name ("reset-after=100", "reset-after:100",
// "reset-after100") or be the next word. On entry *i stands at the fault's name; it is moved on
// only when the next word is used, so the caller's loop does not read that word as an option.
bool parse_fault(const std::string& f, int argc, char** argv, int* i, qvp::ServerOptions* so,
                 qvp::PrinterOptions* po) {
  // This fault belongs to the printer and leaves so->fault alone, so it can be combined with a
  // server fault from another --fault.
  if (f.rfind("paper-out-after", 0) == 0) {
    // The paper runs out MM millimetres into the first job that long.
    std::string n = f.substr(15);
    // 15 is the length of "paper-out-after". One separator is dropped; if nothing is left after
    // it, the number is taken from the next word.
    if (!n.empty() && (n[0] == '=' || n[0] == ':')) n = n.substr(1);
    if (n.empty() && *i + 1 < argc) n = argv[++*i];
    double mm = 0;
    if (!to_number(n.c_str(), &mm) || mm <= 0) return false;
    po->paper_out_after_mm = mm;
    return true;
  }
  if (f == "refuse")
    so->fault = qvp::Fault::Refuse;
  else if (f == "no-read")
    so->fault = qvp::Fault::NoRead;
  else if (f == "no-answer")
    so->fault = qvp::Fault::NoAnswer;
  else if (f.rfind("reset-after", 0) == 0) {
    std::string n = f.substr(11);
    if (!n.empty() && (n[0] == '=' || n[0] == ':')) n = n.substr(1);
    if (n.empty() && *i + 1 < argc) n = argv[++*i];
    double bytes = 0;
    // Only whole byte counts pass: 1.5 becomes 1 in the cast and no longer compares equal.
    // to_number's limit of 1e6 keeps the cast in range.
    if (!to_number(n.c_str(), &bytes) || bytes < 1 ||
        bytes != static_cast<double>(static_cast<size_t>(bytes))) {
      return false;
    }
    so->fault = qvp::Fault::ResetAfter;
    so->reset_after = static_cast<size_t>(bytes);
  } else {
    return false;
  }
  return true;
}

// The options that need a value. A new one must be entered here and given a branch in
// parse_options: without the entry it is refused as unknown, without the branch its value is
// silently ignored.
const std::set<std::string> kValued = {"--tcp",
                                       "--pty",
                                       "--device",
                                       "--paper",
                                       "--state",
                                       "--drawer",
                                       "--drawer-close-after",
                                       "--idle-timeout",
                                       "--hold-limit",
                                       "--logos",
                                       "--out",
                                       "--fault",
                                       "--control",
                                       "--double-byte",
                                       "--model"};

// Reads the command line into `o`. Returns -1 to go on, else the exit code
// (0 after --help, 2 after a usage error).
int parse_options(int argc, char** argv, Options* o) {
  qvp::PrinterOptions& po = o->printer;
  qvp::ServerOptions& so = o->server;
  bool tcp_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    const std::string value = v ? v : "";
    // Steps over the value if there is one. Whatever word follows counts as the value, even one
    // that starts with dashes: "--out --show" names a directory "--show".
    auto takes = [&] {
      if (v) ++i;
      return v != nullptr;
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--show") {
      o->show = true;
    } else if (!kValued.count(a)) {
      // The order of these tests matters: takes() moves i, so it may run only for a known option
      // that has a value, and the branches after it find i at that value.
      return usage_error("unknown option " + a);
    } else if (!takes()) {
      return usage_error(a + " needs a value");
    } else if (a == "--tcp") {
      std::string addr = value;
      const auto colon = addr.find(':');
      if (colon != std::string::npos) {
        double port = 0;
        // The range is tested before the cast to int, and the comparison after it refuses a
        // fraction such as 9100.5.
        if (!to_number(addr.c_str() + colon + 1, &port) || port < 1 || port > 65535 ||
            port != static_cast<int>(port)) {
          return usage_error("bad port in " + addr);
        }
        so.tcp_port = static_cast<int>(port);
        addr.resize(colon);
      }
      so.tcp_address = addr;
      tcp_given = true;
    } else if (a == "--pty" || a == "--device") {
      if (value.empty()) return usage_error(a + " needs a path");
      (a == "--pty" ? so.pty_path : so.device_path) = value;
    } else if (a == "--paper") {
      if (value == "80")
        po.render.paper_width = 576;
      else if (value == "58")
        po.render.paper_width = 384;
      else
        return usage_error("--paper takes 80 or 58");
    } else if (a == "--state") {
      if (!qvp::parse_state(value, &po.state)) {
        return usage_error("--state takes online, offline, cover-open or paper-out");
      }
    } else if (a == "--drawer") {
      if (value == "open")
        po.drawer_open = true;
      else if (value == "closed")
        po.drawer_open = false;
      else
        return usage_error("--drawer takes open or closed");
    } else if (a == "--drawer-close-after") {
      // Zero is accepted here, unlike for the two time limits below.
      if (!to_number(v, &po.drawer_close_after)) {
        return usage_error("--drawer-close-after takes a number of seconds");
      }
    } else if (a == "--idle-timeout") {
      if (!to_number(v, &so.idle_seconds) || so.idle_seconds <= 0) {
        return usage_error("--idle-timeout takes a number of seconds above 0");
      }
    } else if (a == "--hold-limit") {
      if (!to_number(v, &so.hold_seconds) || so.hold_seconds <= 0) {
        return usage_error("--hold-limit takes a number of seconds above 0");
      }
    } else if (a == "--double-byte") {
      // The option's words are matched in lower case only, and mapped to the encoding names that
      // the renderer's options hold.
      const std::map<std::string, std::string> encodings = {{"gb18030", "GB18030"},
                                                            {"big5", "BIG5"},
                                                            {"shift_jis", "SHIFT_JIS"},
                                                            {"euc-kr", "EUC-KR"}};
      const auto e = encodings.find(value);
      if (e == encodings.end()) {
        return usage_error("--double-byte takes gb18030, big5, shift_jis or euc-kr");
      }
      po.render.double_byte = e->second;
    } else if (a == "--model") {
      std::string error;
      if (!qvp::identity_for(value, &po.identity, &error)) return usage_error(error);
      // Options apply in order, so the later of --model and --paper decides the width: "--model
      // NAME --paper 58" prints on 384 dots. A model with no width in the database (0) leaves it
      // unchanged.
      if (po.identity.paper_dots > 0) po.render.paper_width = po.identity.paper_dots;
      po.render.code_table_numbers = po.identity.code_tables;
    } else if (a == "--logos") {
      po.render.logos_dir = value;
    } else if (a == "--out") {
      if (value.empty()) return usage_error("--out needs a directory");
      o->out_dir = value;
    } else if (a == "--fault") {
      if (!parse_fault(value, argc, argv, &i, &so, &po)) {
        return usage_error(
            "--fault takes refuse, no-read, no-answer, reset-after N (1 or more) or "
            "paper-out-after MM (above 0)");
      }
    } else if (a == "--control") {
      if (value.empty()) return usage_error("--control needs a path");
      o->control_path = value;
      po.hold_when_stopped = true;
    }
  }
  // Settled after the loop, since a --pty or --device may come anywhere on the command line. An
  // explicit --tcp keeps its address beside them.
  if (!tcp_given && so.pty_path.empty() && so.device_path.empty()) so.tcp_address = "127.0.0.1";
  // Derived from the final fault: a later --fault may have replaced no-answer, and the printer
  // must then answer again.
  po.answer_status = so.fault != qvp::Fault::NoAnswer;
  po.keep_pages = o->show;
  return -1;
}

// Describes the settings as they finally stand, so it must be called after parse_options. A width
// of 576 reads "80 mm, 576 dots"; a model's width that is neither 576 nor 384, say 512, reads just
// "512 dots".
std::vector<std::string> self_test_lines(const Options& o) {
  const qvp::PrinterOptions& po = o.printer;
  const qvp::ServerOptions& so = o.server;
  return {
      po.identity.from_database
          ? "Quillmar virtual printer 1.0, playing " + po.identity.maker + " " + po.identity.model
          : "Quillmar virtual printer 1.0",
      "Paper: " +
          std::string(po.render.paper_width == 576   ? "80 mm, 576"
                      : po.render.paper_width == 384 ? "58 mm, 384"
                                                     : std::to_string(po.render.paper_width)) +
          " dots, 203 dpi",
      "Fonts: A 12 x 24, B 9 x 17",
      "Code tables: the " + std::to_string(qvp::code_table_numbers().size()) +
          " below; double-byte mode (FS &): " + po.render.double_byte,
      so.tcp_address.empty() ? "TCP: off"
                             : "TCP: " + so.tcp_address + ":" + std::to_string(so.tcp_port),
      so.pty_path.empty() ? "Serial: off" : "Serial: " + so.pty_path,
      "State: " + std::string(qvp::state_name(po.state)) + ", drawer " +
          (po.drawer_open ? "open" : "closed"),
  };
}

// SIGINT and SIGTERM only set g_stop; the loops see it and return, so main still drains its output
// and runs its destructors.
void on_signals() {
  // No SA_RESTART: a signal ends the wait the server is in.
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // Writing to a connection or pipe whose reader has gone then fails with EPIPE instead of ending
  // the process.
  std::signal(SIGPIPE, SIG_IGN);
  // A file over the size limit is a failed write, reported with its job.
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace

// Parses, opens the window if asked, creates the job directory, opens the inputs and then serves
// until g_stop is set. Exit codes are 2 for a usage error and 1 for a failed start; otherwise it
// is 0 or what the window returns.
int main(int argc, char** argv) {
  // One heap for every thread: the threads beside the server (the line
  // writers, the window) allocate little, and an arena each would reserve
  // 64 MiB of address space apiece.
  ::mallopt(M_ARENA_MAX, 1);
  Options o;
  // Only -1 means go on; 0 after --help must end the program too.
  if (const int rc = parse_options(argc, argv, &o); rc >= 0) return rc;
  if (o.show) {
    if (!qvp::window_available()) {
      std::fprintf(stderr, "quillmar-virtual-printer: built without Qt; --show is not available\n");
      return 1;
    }
    // Before anything is opened: where no window can be shown, the program
    // ends here with the advice.
    qvp::open_window(argc, argv);
  }
  // An existing directory is fine. Only the last part of the path is created, so its parent must
  // exist.
  if (::mkdir(o.out_dir.c_str(), 0777) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "quillmar-virtual-printer: cannot create %s: %s\n", o.out_dir.c_str(),
                 std::strerror(errno));
    return 1;
  }
  // These fields must be set before the printer is constructed from o.printer below.
  o.printer.out_dir = o.out_dir;
  o.printer.render.self_test = self_test_lines(o);
  // Job lines go through the queue of LineOut, so a standard output nobody reads does not stall
  // printing.
  o.printer.job_line = [](const std::string& line) { qvp::LineOut::out().line(line); };
  // Installed before any input is opened: a signal during start-up is kept in g_stop, which the
  // server is handed when it runs.
  on_signals();

  // The server and the control socket are given this printer, so it is declared first: destruction
  // runs backwards and the printer goes last.
  qvp::VirtualPrinter printer(o.printer);
  qvp::Server server(o.server, printer);
  std::string error;
  if (!server.open(&error)) {
    std::fprintf(stderr, "quillmar-virtual-printer: %s\n", error.c_str());
    return 1;
  }
  // Stays null without --control; the ready line below tests it for that.
  std::unique_ptr<qvp::Control> control;
  if (!o.control_path.empty()) {
    control = std::make_unique<qvp::Control>(o.control_path, printer);
    if (!control->open(&error)) {
      std::fprintf(stderr, "quillmar-virtual-printer: %s\n", error.c_str());
      return 1;
    }
  }
  const qvp::ServerOptions& so = o.server;
  std::string ready = "quillmar-virtual-printer: ready;";
  if (!so.tcp_address.empty())
    ready += " tcp " + so.tcp_address + ":" + std::to_string(so.tcp_port) + ";";
  if (!so.pty_path.empty()) ready += " pty " + so.pty_path + " -> " + server.pty_device() + ";";
  if (!so.device_path.empty()) ready += " device " + so.device_path + ";";
  if (control) ready += " control " + o.control_path + ";";
  qvp::LineOut::out().line(ready + " jobs in " + o.out_dir);

  int rc = 0;
  if (o.show) {
    // The window keeps the main thread, as Qt requires, and the server gets its own. The lambda
    // holds server by reference, which is sound because the thread is joined before server goes
    // out of scope.
    std::thread serving([&] { server.run(g_stop); });
    rc = qvp::run_window(printer, g_stop);
    // Closing the window does not come with a signal, so the flag is set here; without it the
    // server would go on and join would not return.
    g_stop.store(true);
    serving.join();
  } else {
    server.run(g_stop);
  }
  // The last lines, if the streams take them soon; never a wait without bound.
  qvp::LineOut::out().drain(300);
  // Together the two waits hold up the exit by about 400 ms at most.
  qvp::LineOut::err().drain(100);
  return rc;
}
