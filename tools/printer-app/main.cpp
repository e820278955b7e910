// quillmar-printer-app: every ESC/POS receipt printer as an IPP Everywhere
// printer. PAPPL's main loop gives the sub-commands (server, add, delete,
// devices, drivers, submit, jobs, status, default, shutdown, ...); this
// file sets up the server the way `server` starts it.
#include <malloc.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "access.h"
#include "app.h"
#include "pappl-workarounds/listeners.h"
#include "pappl-workarounds/server_socket.h"
#include "printer_model.h"
#include "quillmar_printer.h"
#include "state.h"
#include "web.h"

namespace {

const char kName[] = "quillmar-printer-app";

struct Paths {
  std::string state_file;
  std::string spool_dir;
};
Paths g_paths;
std::string g_base_name = kName;  // the program's name, as PAPPL names its socket
std::string g_socket_path;        // the server's socket, once it is the server

// The web pages' footer, with the library's version.
std::string footer_html() { return std::string("Quillmar printer application ") + qm_version(); }

// Makes `dir` and its parents (mode 0700 for ours).
bool make_dirs(const std::string& dir) {
  // For /var/lib/x this tries "/", "/var" and "/var/lib" in turn, and the last part is left to the
  // line after the loop. EEXIST counts as success, so running it again on a finished tree does no
  // harm.
  for (size_t at = 1; at != std::string::npos; at = dir.find('/', at + 1)) {
    const std::string part = dir.substr(0, at);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  // The mode applies only when the directory is made here; one that already exists keeps the mode
  // it has.
  return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

std::string home_dir() {
  // An empty HOME counts as unset and falls through to the password entry.
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

// Where the state and the spool live unless the options say: /var/lib and
// /var/spool for root (the system service), the user's own directories
// otherwise.
void default_paths(Paths* p) {
  // The choice goes by the real user ID, and root's paths ignore HOME and the XDG variables.
  if (::getuid() == 0) {
    p->state_file = std::string("/var/lib/") + kName + "/state";
    p->spool_dir = std::string("/var/spool/") + kName;
    return;
  }
  // An XDG variable that is set but empty counts as unset. With neither set and HOME=/home/u, the
  // state file is /home/u/.config/quillmar-printer-app/state and the spool is
  // /home/u/.cache/quillmar-printer-app.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string cfg = config && *config ? config : home_dir() + "/.config";
  p->state_file = cfg + "/" + kName + "/state";
  const char* cache = std::getenv("XDG_CACHE_HOME");
  p->spool_dir = std::string(cache && *cache ? cache : home_dir() + "/.cache") + "/" + kName;
}

// Finds `word` as a whole item of a comma-separated list; a null list has no items. Looking for
// "tls" in "tls-only,tls", the hit at 0 is rejected because '-' follows it, and the hit at 9 is
// accepted. Spaces are not skipped, so "a, tls" does not match. `word` must not be empty, or the
// search could not move forward.
bool has_word(const char* list, const char* word) {
  if (!list) return false;
  const size_t n = std::strlen(word);
  for (const char* p = list; (p = std::strstr(p, word)) != nullptr; p += n) {
    const bool start = p == list || p[-1] == ',';
    const bool end = p[n] == 0 || p[n] == ',';
    if (start && end) return true;
  }
  return false;
}

// Null, "warn" and any unknown word all give the warning level. The comparison is case-sensitive.
pappl_loglevel_t log_level(const char* v) {
  if (!v) return PAPPL_LOGLEVEL_WARN;
  if (!std::strcmp(v, "fatal")) return PAPPL_LOGLEVEL_FATAL;
  if (!std::strcmp(v, "error")) return PAPPL_LOGLEVEL_ERROR;
  if (!std::strcmp(v, "info")) return PAPPL_LOGLEVEL_INFO;
  if (!std::strcmp(v, "debug")) return PAPPL_LOGLEVEL_DEBUG;
  return PAPPL_LOGLEVEL_WARN;
}

bool save_state(pappl_system_t* system, void*) {
  return qpa::save_state_file(system, g_paths.state_file);
}

pappl_system_t* make_system(int num_options, cups_option_t* options, void*) {
  auto opt = [&](const char* name) { return cupsGetOption(name, num_options, options); };
  // One server per socket: a second one would take the first one's socket
  // and leave its sub-commands talking to the wrong server. It is refused
  // before it makes any folder.
  const std::string socket_path = qpa::server_socket_path(g_base_name.c_str(), ::getuid());
  if (http_t* other = qpa::connect_server_socket(socket_path)) {
    httpClose(other);
    std::fprintf(stderr, "%s: another server answers on %s: not starting a second one\n", kName,
                 socket_path.c_str());
    return nullptr;
  }
  int port = 0;
  if (const char* v = opt("server-port")) {
    char* end = nullptr;
    const long p = std::strtol(v, &end, 10);
    if (*end || p < 1 || p > 65535) {
      std::fprintf(stderr, "%s: server-port=%s: not a port number (1 to 65535)\n", kName, v);
      return nullptr;
    }
    port = static_cast<int>(p);
  }
  // The loopback addresses only, unless the server is started for others;
  // every address of the name, each free at the port (else no server).
  const char* listen = opt("listen-hostname");
  const char* where = listen ? listen : "localhost";
  std::vector<std::string> addresses;
  std::string listen_error;
  if (!qpa::choose_listeners(where, &port, &addresses, &listen_error)) {
    std::fprintf(stderr, "%s: %s: not starting\n", kName, listen_error.c_str());
    return nullptr;
  }
  default_paths(&g_paths);
  if (const char* v = opt("state-file")) g_paths.state_file = v;
  if (const char* v = opt("spool-directory")) g_paths.spool_dir = v;
  const std::string state_dir = g_paths.state_file.substr(0, g_paths.state_file.rfind('/'));
  if (!make_dirs(state_dir) || !make_dirs(g_paths.spool_dir)) {
    std::fprintf(stderr, "%s: cannot create %s or %s: %s\n", kName, state_dir.c_str(),
                 g_paths.spool_dir.c_str(), std::strerror(errno));
    return nullptr;
  }

  const char* server = opt("server-options");
  const char* auth = opt("auth-service");
  const char* admin_group = opt("admin-group");
  const bool remote_admin = has_word(server, "web-remote");
  if (remote_admin && !auth) {
    std::fprintf(stderr,
                 "%s: server-options=web-remote needs auth-service=SERVICE (a PAM service, such "
                 "as login): remote administration is never open to everyone\n",
                 kName);
    return nullptr;
  }
  pappl_soptions_t soptions = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE |
                              PAPPL_SOPTIONS_WEB_LOG | PAPPL_SOPTIONS_WEB_SECURITY;
  if (remote_admin) soptions |= PAPPL_SOPTIONS_WEB_REMOTE | PAPPL_SOPTIONS_WEB_TLS;
  const bool tls = has_word(server, "tls") || has_word(server, "tls-only");
  if (!tls) soptions |= PAPPL_SOPTIONS_NO_TLS;
  if (has_word(server, "dnssd-host")) soptions |= PAPPL_SOPTIONS_DNSSD_HOST;
  if (has_word(server, "raw-socket")) soptions |= PAPPL_SOPTIONS_RAW_SOCKET;

  const char* log_file = opt("log-file");
  if (!log_file) log_file = "-";
  pappl_system_t* system = papplSystemCreate(
      soptions, opt("server-name") ? opt("server-name") : "Quillmar receipt printers", port,
      "_print,_universal", g_paths.spool_dir.c_str(), log_file, log_level(opt("log-level")), auth,
      has_word(server, "tls-only"));
  if (!system) return nullptr;
  if (!qpa::add_listeners(system, addresses, port, &listen_error)) {
    std::fprintf(stderr, "%s: %s: not starting\n", kName, listen_error.c_str());
    papplSystemDelete(system);
    return nullptr;
  }
  if (admin_group) papplSystemSetAdminGroup(system, admin_group);
  qpa::set_access(system, admin_group, auth != nullptr);
  papplSystemSetHostName(system, listen && std::strcmp(listen, "*") ? listen : nullptr);
  papplSystemSetPrinterDrivers(system, qpa::kDriverCount, qpa::kDrivers, qpa::autoadd_callback,
                               qpa::printer_created, qpa::driver_callback, nullptr);
  qpa::add_system_callbacks(system, g_paths.spool_dir);
  qpa::add_web_strings(system);
  papplSystemSetFooterHTML(system, footer_html().c_str());
  // The version the system reports (IPP's system-firmware-*), the library's.
  static pappl_version_t version{};
  std::snprintf(version.name, sizeof version.name, "Quillmar");
  std::snprintf(version.sversion, sizeof version.sversion, "%s", qm_version());
  int part[4] = {0, 0, 0, 0};
  qm_version_parts(&part[0], &part[1], &part[2], &part[3]);
  for (int i = 0; i < 4; ++i) version.version[i] = static_cast<unsigned short>(part[i]);
  papplSystemSetVersions(system, 1, &version);
  papplSystemSetMaxImageSize(system, 16 * 1024 * 1024, 4096, 32768);
  qpa::repair_state(g_paths.state_file, g_paths.spool_dir);
  // The printers loaded keep the model saved with them; none is asked.
  qpa::set_loading_state(true);
  const bool loaded = papplSystemLoadState(system, g_paths.state_file.c_str());
  qpa::set_loading_state(false);
  if (!loaded) {
    papplLog(system, PAPPL_LOGLEVEL_INFO, "No state in %s: starting with no printers",
             g_paths.state_file.c_str());
  }
  papplSystemSetSaveCallback(system, save_state, nullptr);
  qpa::end_on_request(system, g_paths.state_file, socket_path);
  g_socket_path = socket_path;
  return system;
}

void usage(void*) {
  std::printf(
      "Usage: %s SUB-COMMAND [OPTIONS] [FILES]\n"
      "       %s [OPTIONS] FILE...   (the same as submit)\n\n"
      "Sub-commands:\n"
      "  add PRINTER      add a printer (-d PRINTER -v DEVICE-URI -m DRIVER): the printer\n"
      "                   is asked its model (its code tables); -m auto takes the driver\n"
      "                   of the model's paper\n"
      "  autoadd          add printers found on USB\n"
      "  cancel           cancel one or more jobs\n"
      "  default          set the default printer\n"
      "  delete           delete a printer\n"
      "  devices          list the printers' devices (socket://, usb://, serial:, file:)\n"
      "  drivers          list the drivers (escpos-80mm, escpos-58mm, escpos-112mm)\n"
      "  jobs             list jobs\n"
      "  modify           change a printer\n"
      "  options          list a printer's options\n"
      "  printers         list printers\n"
      "  server           run the server\n"
      "  shutdown         stop a running server\n"
      "  status           show the server's status\n"
      "  submit           print files\n\n"
      "Options:\n"
      "  -a               cancel all jobs (cancel)\n"
      "  -d PRINTER       the printer\n"
      "  -h HOST          the server's host (default: this machine)\n"
      "  -j JOB-ID        the job (cancel)\n"
      "  -m DRIVER-NAME   the driver (add): escpos-80mm, escpos-58mm, escpos-112mm, auto\n"
      "  -n COPIES        copies (submit)\n"
      "  -o NAME=VALUE    an option: for server, server-port=, listen-hostname= (default\n"
      "                   localhost; * for every address), auth-service=, admin-group=,\n"
      "                   server-options=tls,tls-only,web-remote,dnssd-host,raw-socket,\n"
      "                   spool-directory=, state-file=, log-file=, log-level=\n"
      "  -u URI           the server's IPP address\n"
      "  -v DEVICE-URI    the device (add): socket://HOST:9100, usb://..., serial:/dev/ttyUSB0,\n"
      "                   serial:/dev/ttyS0?baud=9600&flow=rtscts, file:/dev/usb/lp0; the query\n"
      "                   of socket:, serial: and file: takes model=, profile=, timeout=\n"
      "                   (socket://HOST:9100?model=TM-T88V)\n"
      "  --help           this text\n"
      "  --version        the version\n\n"
      "Environment:\n"
      "  QUILLMAR_PRINTER_APP_SOCKET=PATH  the server's local socket, for the server and\n"
      "                   the sub-commands (default /run/NAME.sock for root)\n\n"
      "See quillmar-printer-app(8).\n",
      kName, kName);
}

}  // namespace

int main(int argc, char* argv[]) {
  // PAPPL runs each client and each job in a thread of its own. glibc's
  // allocator would give up to eight arenas per core to them, each keeping
  // the memory freed in it, and raise its mmap threshold after each large
  // block freed (a page's pixels), so that the next ones stay in the arenas
  // too: the server's memory then grew by megabytes it no longer used. A
  // few arenas, and blocks of 128 KiB and more always mapped (and returned
  // when freed), keep it near what is in use.
  mallopt(M_ARENA_MAX, 4);
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  if (argc > 0 && argv[0]) {
    const char* slash = std::strrchr(argv[0], '/');
    g_base_name = slash ? slash + 1 : argv[0];
  }
  qpa::add_device_schemes();
  const std::string footer = footer_html();
  const int rc = papplMainloop(argc, argv, qm_version(), footer.c_str(), qpa::kDriverCount,
                               qpa::kDrivers, qpa::autoadd_callback, qpa::driver_callback, nullptr,
                               nullptr, make_system, usage, nullptr);
  // The server has ended (its system is deleted): nothing may use it now,
  // and its socket goes.
  qpa::stop_job_order();
  if (!g_socket_path.empty()) ::unlink(g_socket_path.c_str());
  return rc;
}
