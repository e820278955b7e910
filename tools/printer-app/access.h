// Who may administer the server, and which Host headers it answers.
//
// Administration (adding, changing and deleting printers, the settings, the
// log, shutting down; IPP and the web pages alike) is for root, the user
// the server runs as, and the members of its admin group. The server knows
// who a local client is: a Unix-socket client by the socket's peer
// credentials, a loopback TCP client by the owner of the client's own
// socket (the kernel's table of TCP sockets). A client on another machine
// is one only through the auth service (PAM, HTTP Basic over TLS), as PAPPL
// checks it. Printing is open as before.
#pragma once

#include <pappl/pappl.h>

#include <string>

namespace qpa {

// The server these checks serve, its admin group (null for none) and
// whether an auth service checks passwords.
void set_access(pappl_system_t* system, const char* admin_group, bool auth_service);

// True once set_access has named the server (in the `server` sub-command).
bool serving();

// HTTP_STATUS_CONTINUE when `client` is a local administrator;
// HTTP_STATUS_FORBIDDEN when it is a local client that is not one;
// HTTP_STATUS_NONE when it is neither (another machine, or a loopback
// client that sent credentials): then the auth service decides.
http_status_t local_admin_status(pappl_client_t* client);

// The local user behind a connection: true with its uid for a Unix-socket
// peer or a loopback TCP peer found in the kernel's socket table.
bool local_peer_uid(int fd, uid_t* uid);

// True for a Host header (with or without its port) naming the server: its
// host name, this machine's name, localhost, or a literal IPv4 or [IPv6]
// address. A name that merely resolves to this machine (DNS rebinding) is
// none of these.
bool host_allowed(const char* host);

}  // namespace qpa
