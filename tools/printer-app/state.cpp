// The server's state file and its end: see state.h.
#include "state.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "app.h"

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

}  // namespace

bool save_state_file(pappl_system_t* system, const std::string& state_file) {
  const std::string tmp = state_file + ".saving";
  if (!papplSystemSaveState(system, tmp.c_str()) || !sync_file(tmp, O_RDONLY)) {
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
