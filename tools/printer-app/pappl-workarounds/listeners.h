// The server's TCP listeners: every address of the name it listens on, or
// none at all.
#pragma once

#include <pappl/pappl.h>

#include <string>
#include <vector>

namespace qpa {

// The addresses `where` stands for ("localhost": 127.0.0.1 and ::1, as
// CUPS's clients of localhost try them; "*": every address of each family;
// a name; a numeric address; a Unix socket's path, taken as it is), each
// as papplSystemAddListeners takes it ("127.0.0.1", "[::1]"), those this
// machine lacks left out, all free at `*port`; with `*port` 0, the first
// port from 8000 + UID % 1000 to 9999 free on every one of them, in *port.
// False, with the reason (the address and port taken, and why), when one
// is taken or none is on this machine.
bool choose_listeners(const char* where, int* port, std::vector<std::string>* addresses,
                      std::string* error);

// Listens on each of `addresses` at the system's port; false, with the
// address that failed in *error, unless on every one.
bool add_listeners(pappl_system_t* system, const std::vector<std::string>& addresses, int port,
                   std::string* error);

}  // namespace qpa
