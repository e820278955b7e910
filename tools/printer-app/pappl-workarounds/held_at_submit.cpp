// PAPPL 1.3.1's _papplJobSubmitFile, which every job's document reaches
// (Print-Job, Send-Document, the raw socket, a spooled raster document),
// makes the job pending and looks for the next job at once; of several
// pending jobs PAPPL starts the newest. In the first moments of a burst a
// job could so start before the job-order thread had held it, and print
// ahead of older jobs.
//
// This program's own _papplJobSubmitFile (PAPPL exports it and calls it
// through its PLT) hands the job to qpa::hold_at_submit, which holds it
// until its turn before PAPPL's own submission runs: PAPPL never finds a
// job pending that the job order has not released.
//
// Shown by tests/printer-app/test_spool.py (test_twenty_clients_at_once,
// each client's jobs printed in the order it sent them).
#include <dlfcn.h>

#include <pappl/pappl.h>

#include "parts.h"

extern "C" void _papplJobSubmitFile(pappl_job_t* job, const char* filename) {
  using Fn = void (*)(pappl_job_t*, const char*);
  static const Fn pappl = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "_papplJobSubmitFile"));
  if (!pappl) return;
  qpa::hold_at_submit(job, [&] { pappl(job, filename); });
}
