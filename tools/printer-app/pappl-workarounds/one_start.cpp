// PAPPL 1.3.1's _papplPrinterCheckJobs reads whether the printer is
// processing a job before it takes the printer's lock, so two threads that
// look for the next job together (one job ending while another is released
// or submitted) can each start a thread for the same pending job: the job
// would be printed twice, and finished twice (its entry in the completed
// jobs twice over, one left pointing at the job once it is freed).
//
// PAPPL starts each job's thread on _papplJobProcess, which it exports and
// takes the address of through its GOT: this program's own _papplJobProcess
// runs PAPPL's for the first start of a job only (qpa::first_start), and a
// second start returns at once, touching nothing of the job.
//
// Shown by tests/printer-app/test_spool.py (test_twenty_clients_at_once and
// the load runs: every job printed once) and bench/printer-app/soak.
#include <dlfcn.h>

#include <pappl/pappl.h>

#include "parts.h"

extern "C" void* _papplJobProcess(pappl_job_t* job) {
  using Fn = void* (*)(pappl_job_t*);
  static const Fn pappl = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "_papplJobProcess"));
  if (!pappl || !qpa::first_start(job)) return nullptr;
  // PAPPL's may free the job (a printer deleted as it prints): its numbers
  // are taken before.
  const int printer_id = papplPrinterGetID(papplJobGetPrinter(job));
  const int job_id = papplJobGetID(job);
  void* result = pappl(job);
  qpa::start_ended(printer_id, job_id);
  return result;
}
