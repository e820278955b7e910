// PAPPL 1.3.1's sub-commands find the server by a Unix socket named after
// the program (/run/NAME.sock for root, TMPDIR/NAMEUID.sock for others)
// and, when nothing answers there, start a private server of their own that
// reads and writes the default state file; a test run as root left
// /var/lib/quillmar-printer-app/state and sockets in /run behind.
//
// This program's own _papplMainloopGetServerPath and _papplMainloopConnect
// (PAPPL 1.3.1 exports them and calls them through its PLT) name the socket
// by QUILLMAR_PRINTER_APP_SOCKET when it is set (for the server and its
// sub-commands alike), and never start a server: a sub-command that finds
// none says so and fails.
//
// Shown by tests/printer-app/test_lifecycle.py (test_subcommand_*).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "server_socket.h"

namespace qpa {

http_t* g_sub_command_connection = nullptr;

const char* socket_override() {
  const char* path = std::getenv("QUILLMAR_PRINTER_APP_SOCKET");
  return path && *path ? path : nullptr;
}

std::string server_socket_path(const char* base_name, uid_t uid) {
  if (const char* path = socket_override()) return path;
  char buf[1024];
  if (uid) {
    std::snprintf(buf, sizeof buf, "%s/%s%d.sock", papplGetTempDir(), base_name,
                  static_cast<int>(uid));
  } else if (const char* snap = std::getenv("SNAP_COMMON")) {
    std::snprintf(buf, sizeof buf, "%s/%s.sock", snap, base_name);
  } else {
    std::snprintf(buf, sizeof buf, "/run/%s.sock", base_name);
  }
  return buf;
}

http_t* connect_server_socket(const std::string& path) {
  return httpConnect2(path.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 10000,
                      nullptr);
}

}  // namespace qpa

extern "C" char* _papplMainloopGetServerPath(const char* base_name, uid_t uid, char* buffer,
                                             size_t bufsize) {
  std::snprintf(buffer, bufsize, "%s", qpa::server_socket_path(base_name, uid).c_str());
  return buffer;
}

extern "C" http_t* _papplMainloopConnect(const char* base_name, bool /*auto_start*/) {
  const std::string path = qpa::server_socket_path(base_name, ::getuid());
  http_t* http = qpa::connect_server_socket(path);
  // A user with no server of their own reaches the system's (root's) one,
  // unless a socket is named.
  std::string tried = path;
  if (!http && !qpa::socket_override() && ::getuid() != 0) {
    const std::string system_path = qpa::server_socket_path(base_name, 0);
    http = qpa::connect_server_socket(system_path);
    tried += " or " + system_path;
  }
  // PAPPL 1.3.1's `status` never closes the connection: kept reachable
  // here, it ends with the process, as every sub-command's connection does
  // (and LeakSanitizer, in the sanitizer run, does not count it as lost).
  qpa::g_sub_command_connection = http;
  if (!http) {
    std::fprintf(stderr,
                 "%s: no server answers on %s: start one with \"%s server\" (or name its socket "
                 "with QUILLMAR_PRINTER_APP_SOCKET)\n",
                 base_name, tried.c_str(), base_name);
  }
  return http;
}
