// The Unix socket where the server listens and its sub-commands find it.
#pragma once

#include <pappl/pappl.h>
#include <sys/types.h>

#include <string>

namespace qpa {

// QUILLMAR_PRINTER_APP_SOCKET when set, else null.
const char* socket_override();

// The server's socket for a program named `base_name` run by `uid`:
// QUILLMAR_PRINTER_APP_SOCKET when set, else /run/NAME.sock for root and
// TMPDIR/NAMEUID.sock for others.
std::string server_socket_path(const char* base_name, uid_t uid);

// The sub-command's connection to its server (see _papplMainloopConnect).
extern http_t* g_sub_command_connection;

// A connection to the server on `path` (null when nothing answers; at most
// 10 s).
http_t* connect_server_socket(const std::string& path);

}  // namespace qpa
