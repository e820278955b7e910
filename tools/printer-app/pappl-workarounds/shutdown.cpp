// PAPPL 1.3.1 ends the server after Shutdown-All-Printers (the `shutdown`
// sub-command) or SIGTERM only once no job is active, held and waiting ones
// included, or after 60 s (state.cpp's timer ends it at once instead); and
// when it ends, it deletes the system while this program's job-order thread
// may still use it.
//
// This program's own papplSystemDelete, which PAPPL's call reaches first,
// stops the job-order thread before it hands the call to PAPPL's.
//
// Shown by tests/printer-app/test_lifecycle.py (test_shutdown_*).
#include <dlfcn.h>

#include "app.h"

extern "C" void papplSystemDelete(pappl_system_t* system) {
  using Fn = void (*)(pappl_system_t*);
  static const Fn pappl = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "papplSystemDelete"));
  qpa::stop_job_order();
  if (pappl) pappl(system);
}
