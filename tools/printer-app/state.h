// The server's state file and its end.
#pragma once

#include <pappl/pappl.h>

#include <string>

namespace qpa {

// Writes the state (printers and jobs) to a temporary file beside
// `state_file`, flushed to disk, then renames it over the old one: a crash
// mid-save leaves the old state whole.
bool save_state_file(pappl_system_t* system, const std::string& state_file);

// Makes the server end within a second or two of `shutdown`, SIGTERM or
// SIGINT, jobs kept: it stops the job-order thread, saves the state (the
// jobs pending, held or printing come back at the next start) and removes
// its socket `socket_path`, without waiting for the jobs to end.
void end_on_request(pappl_system_t* system, const std::string& state_file,
                    const std::string& socket_path);

}  // namespace qpa
