// quillmar-virtual-printer: an ESC/POS receipt printer that runs on any
// machine, answers status queries and writes what it prints as pictures.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "printer.h"
#include "server.h"
#include "window.h"

namespace {

std::atomic<bool> g_stop{false};
void on_signal(int) { g_stop.store(true); }

const char kUsage[] =
    "usage: quillmar-virtual-printer [options]\n"
    "  --tcp ADDR[:PORT]        listen on ADDR, port 9100 (default 127.0.0.1 when no --pty)\n"
    "  --pty PATH               open a pseudo-terminal and link PATH to it\n"
    "  --paper 80|58            paper width: 576 or 384 dots (default 80)\n"
    "  --state online|offline|cover-open|paper-out   (default online)\n"
    "  --drawer open|closed     (default closed)\n"
    "  --drawer-close-after S   a drawer pulse opens the drawer for S seconds (default 5)\n"
    "  --logos DIR              stored logo n is DIR/n.png\n"
    "  --out DIR                jobs go to DIR/NNNN.png and DIR/NNNN.txt\n"
    "                           (default ./virtual-printer-jobs)\n"
    "  --fault refuse|no-read|no-answer|reset-after N\n"
    "  --show                   show the paper in a window as it prints\n";

bool to_number(const char* s, double* out) {
  char* end = nullptr;
  const double v = std::strtod(s, &end);
  if (end == s || *end != 0 || !(v >= 0) || v > 1e6) return false;
  *out = v;
  return true;
}

int usage_error(const std::string& why) {
  std::fprintf(stderr, "quillmar-virtual-printer: %s\n%s", why.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  qvp::PrinterOptions po;
  qvp::ServerOptions so;
  std::string out_dir = "virtual-printer-jobs";
  bool tcp_given = false, show = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc) return nullptr;
      (void)what;
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--tcp") {
      const char* v = value("ADDR");
      if (!v) return usage_error("--tcp needs an address");
      std::string addr = v;
      const auto colon = addr.find(':');
      if (colon != std::string::npos) {
        double port = 0;
        if (!to_number(addr.c_str() + colon + 1, &port) || port < 1 || port > 65535 ||
            port != static_cast<int>(port)) {
          return usage_error("bad port in " + addr);
        }
        so.tcp_port = static_cast<int>(port);
        addr.resize(colon);
      }
      so.tcp_address = addr;
      tcp_given = true;
    } else if (a == "--pty") {
      const char* v = value("PATH");
      if (!v || !*v) return usage_error("--pty needs a path");
      so.pty_path = v;
    } else if (a == "--paper") {
      const char* v = value("80|58");
      if (v && std::string(v) == "80") po.render.paper_width = 576;
      else if (v && std::string(v) == "58") po.render.paper_width = 384;
      else return usage_error("--paper takes 80 or 58");
    } else if (a == "--state") {
      const char* v = value("STATE");
      if (!v || !qvp::parse_state(v, &po.state)) {
        return usage_error("--state takes online, offline, cover-open or paper-out");
      }
    } else if (a == "--drawer") {
      const char* v = value("open|closed");
      if (v && std::string(v) == "open") po.drawer_open = true;
      else if (v && std::string(v) == "closed") po.drawer_open = false;
      else return usage_error("--drawer takes open or closed");
    } else if (a == "--drawer-close-after") {
      const char* v = value("SECONDS");
      if (!v || !to_number(v, &po.drawer_close_after)) {
        return usage_error("--drawer-close-after takes a number of seconds");
      }
    } else if (a == "--logos") {
      const char* v = value("DIR");
      if (!v) return usage_error("--logos needs a directory");
      po.render.logos_dir = v;
    } else if (a == "--out") {
      const char* v = value("DIR");
      if (!v || !*v) return usage_error("--out needs a directory");
      out_dir = v;
    } else if (a == "--fault") {
      const char* v = value("MODE");
      const std::string f = v ? v : "";
      if (f == "refuse") so.fault = qvp::Fault::Refuse;
      else if (f == "no-read") so.fault = qvp::Fault::NoRead;
      else if (f == "no-answer") so.fault = qvp::Fault::NoAnswer;
      else if (f.rfind("reset-after", 0) == 0) {
        std::string n = f.substr(11);
        if (!n.empty() && (n[0] == '=' || n[0] == ':')) n = n.substr(1);
        if (n.empty() && i + 1 < argc) n = argv[++i];
        double bytes = 0;
        if (!to_number(n.c_str(), &bytes) || bytes < 1 || bytes != static_cast<double>(static_cast<size_t>(bytes))) {
          return usage_error("--fault reset-after takes a number of bytes (1 or more)");
        }
        so.fault = qvp::Fault::ResetAfter;
        so.reset_after = static_cast<size_t>(bytes);
      } else {
        return usage_error("--fault takes refuse, no-read, no-answer or reset-after N");
      }
    } else if (a == "--show") {
      show = true;
    } else {
      return usage_error("unknown option " + a);
    }
  }
  if (!tcp_given && so.pty_path.empty()) so.tcp_address = "127.0.0.1";
  po.answer_status = so.fault != qvp::Fault::NoAnswer;
  if (::mkdir(out_dir.c_str(), 0777) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "quillmar-virtual-printer: cannot create %s: %s\n", out_dir.c_str(),
                 std::strerror(errno));
    return 1;
  }
  po.out_dir = out_dir;

  po.render.self_test = {
      "Quillmar virtual printer 1.0",
      "Paper: " + std::string(po.render.paper_width == 576 ? "80 mm, 576" : "58 mm, 384") +
          " dots, 203 dpi",
      "Fonts: A 12 x 24, B 9 x 17",
      "Code tables: 0 PC437, 16 Windows-1252",
      so.tcp_address.empty() ? "TCP: off" : "TCP: " + so.tcp_address + ":" + std::to_string(so.tcp_port),
      so.pty_path.empty() ? "Serial: off" : "Serial: " + so.pty_path,
      "State: " + std::string(qvp::state_name(po.state)) +
          ", drawer " + (po.drawer_open ? "open" : "closed"),
  };

  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  std::signal(SIGPIPE, SIG_IGN);

  qvp::VirtualPrinter printer(po);
  qvp::Server server(so, printer);
  std::string error;
  if (!server.open(&error)) {
    std::fprintf(stderr, "quillmar-virtual-printer: %s\n", error.c_str());
    return 1;
  }
  std::printf("quillmar-virtual-printer: ready;");
  if (!so.tcp_address.empty()) std::printf(" tcp %s:%d;", so.tcp_address.c_str(), so.tcp_port);
  if (!so.pty_path.empty()) {
    std::printf(" pty %s -> %s;", so.pty_path.c_str(), server.pty_device().c_str());
  }
  std::printf(" jobs in %s\n", out_dir.c_str());
  std::fflush(stdout);

  if (show) {
    if (!qvp::window_available()) {
      std::fprintf(stderr, "quillmar-virtual-printer: built without Qt; --show is not available\n");
      return 1;
    }
    std::thread serving([&] { server.run(g_stop); });
    const int rc = qvp::run_window(printer, argc, argv, g_stop);
    g_stop.store(true);
    serving.join();
    return rc;
  }
  server.run(g_stop);
  return 0;
}
