// PAPPL 1.3.1 answers any Host header that begins with a digit or ends in
// ".local" ("127.0.0.1.rebind.example" included), so a hostile web page
// whose name is rebound to 127.0.0.1 could read the server's pages and
// forms from a browser on this machine.
//
// PAPPL reads the Host header with libcups's httpGetField. This program's
// own httpGetField, which PAPPL's call reaches first, gives PAPPL an empty
// Host for a header that names neither the server, this machine, localhost
// nor a literal address (access.h), and PAPPL then refuses the request (400
// Bad Request) on every resource. Unix-socket clients (the sub-commands) and
// this program when it is not the server are left as they are.
//
// Shown by tests/printer-app/test_access.py (test_host_*).
#include <dlfcn.h>
#include <sys/socket.h>

#include "access.h"

extern "C" const char* httpGetField(http_t* http, http_field_t field) {
  using Fn = const char* (*)(http_t*, http_field_t);
  static const Fn cups = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "httpGetField"));
  if (!cups) return nullptr;
  const char* value = cups(http, field);
  if (field != HTTP_FIELD_HOST || !http || !value || !*value || !qpa::serving()) return value;
  sockaddr_storage mine{};
  socklen_t len = sizeof mine;
  if (::getsockname(httpGetFd(http), reinterpret_cast<sockaddr*>(&mine), &len) == 0 &&
      mine.ss_family == AF_UNIX) {
    return value;
  }
  return qpa::host_allowed(value) ? value : "";
}
