// PAPPL 1.3.1 lets every client on the Unix socket administer the server,
// and every loopback TCP client too when no auth service is set; its web
// pages need no authorization at all without an auth service or a password,
// even from other machines. So any local user could set raw ESC/POS to
// accept, the drawer to open after each job, and read the log.
//
// This program's own papplClientIsAuthorized and papplClientHTMLAuthorize,
// which PAPPL's calls reach first (they are PAPPL's exported functions,
// called through its PLT), decide by who the client is (access.h): a local
// client is an administrator only as root, the server's user or a member of
// the admin group; any other client is checked by PAPPL's own code, which
// asks the auth service (PAM, over TLS) or refuses.
//
// Shown by tests/printer-app/test_access.py (test_admin_*, test_log_*).
#include <dlfcn.h>

#include "access.h"

extern "C" http_status_t papplClientIsAuthorized(pappl_client_t* client) {
  using Fn = http_status_t (*)(pappl_client_t*);
  if (!client) return HTTP_STATUS_BAD_REQUEST;
  const http_status_t local = qpa::local_admin_status(client);
  if (local != HTTP_STATUS_NONE) return local;
  static const Fn pappl = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "papplClientIsAuthorized"));
  return pappl ? pappl(client) : HTTP_STATUS_FORBIDDEN;
}

// Every administration page and the log ask this first: the same check as
// IPP's administration, never "no password set, come in".
extern "C" bool papplClientHTMLAuthorize(pappl_client_t* client) {
  if (!client) return false;
  const http_status_t code = papplClientIsAuthorized(client);
  if (code == HTTP_STATUS_CONTINUE) return true;
  papplClientRespond(client, code, nullptr, nullptr, 0, 0);
  return false;
}
