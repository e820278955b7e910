// The server's state file and its end: see state.h.
#include "state.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "app.h"
#include "printer_model.h"

namespace qpa {

namespace {

volatile std::sig_atomic_t g_signalled = 0;
std::string g_state_file;
std::string g_socket_path;

void on_signal(int) { g_signalled = 1; }

bool sync_file(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Run by PAPPL's main loop every second.
bool end_timer(pappl_system_t* system, void*) {
  static bool handlers = false;
  if (!handlers) {
    // PAPPL's own handlers make the server wait (up to 60 s) for every job
    // to end, held and waiting ones included; these end it now, jobs kept.
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    // A mask inherited from the parent would keep them pending for ever:
    // this thread (PAPPL's main loop) takes them.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    handlers = true;
  }
  if (!g_signalled && !papplSystemIsShutdown(system)) return true;
  papplLog(system, PAPPL_LOGLEVEL_INFO, "Ending the server (%s); its jobs are kept",
           g_signalled ? "signal" : "shutdown");
  stop_job_order();
  if (!save_state_file(system, g_state_file)) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "Cannot save the state in %s: %s", g_state_file.c_str(),
             std::strerror(errno));
  }
  if (!g_socket_path.empty()) ::unlink(g_socket_path.c_str());
  std::fflush(nullptr);
  ::_exit(0);
}

// A printer added with an empty device ID (the web page's device list gives
// none for serial lines and printer nodes) keeps it: PAPPL makes none of its
// make and model then. Its line in the saved state gets one naming the
// model it was found to be, so that the model comes back at the next start.
// False when the file cannot be read or written.
bool name_saved_models(pappl_system_t* system, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream whole;
  whole << in.rdbuf();
  in.close();
  std::string text = whole.str();
  const std::string empty = "<Printer did=\"\" ";
  bool changed = false;
  for (size_t at = 0; (at = text.find(empty, at)) != std::string::npos; at += empty.size()) {
    if (at != 0 && text[at - 1] != '\n') continue;
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? end : end - at);
    const size_t id_at = line.find(" id=\"");
    if (id_at == std::string::npos) continue;
    const int id = std::atoi(line.c_str() + id_at + 5);
    pappl_printer_t* printer =
        id > 0 ? papplSystemFindPrinter(system, nullptr, id, nullptr) : nullptr;
    if (!printer) continue;
    const Setup setup = printer_setup(printer);
    if (!setup.model) continue;
    const std::string did = std::string("<Printer did=\"MFG:") + setup.model->vendor +
                            ";MDL:" + setup.model->name + ";\" ";
    text.replace(at, empty.size(), did);
    changed = true;
  }
  if (!changed) return true;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

bool save_state_file(pappl_system_t* system, const std::string& state_file) {
  const std::string tmp = state_file + ".saving";
  if (!papplSystemSaveState(system, tmp.c_str()) || !name_saved_models(system, tmp) ||
      !sync_file(tmp, O_RDONLY)) {
    ::unlink(tmp.c_str());
    return false;
  }
  if (std::rename(tmp.c_str(), state_file.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  const size_t slash = state_file.rfind('/');
  sync_file(slash == std::string::npos ? "." : state_file.substr(0, slash + 1), O_RDONLY);
  return true;
}

void end_on_request(pappl_system_t* system, const std::string& state_file,
                    const std::string& socket_path) {
  g_state_file = state_file;
  g_socket_path = socket_path;
  // First in the main loop's first round (PAPPL installs its own signal
  // handlers just before), then every second.
  papplSystemAddTimerCallback(system, std::time(nullptr), 1, end_timer, nullptr);
}

}  // namespace qpa
