// PAPPL 1.3.1 lists a job's job-state-reasons only from aborted-by-system to
// warnings-detected, so a job whose only reason is job-hold-until-specified
// (a job held, as the job-order code holds each new job until its turn) is
// answered with no job-state-reasons at all: ipptool's "Print-Job with
// copies" and Get-Jobs checks failed now and then on it.
//
// This program's own _papplJobCopyStateNoLock (PAPPL 1.3.1 exports it and
// calls it through its PLT for every job answer) adds the reason PAPPL
// leaves out, after PAPPL's own attributes.
//
// Shown by tests/printer-app/test_ipptool.py (ipp-1.1 and ipp-2.0, every
// run) and test_lifecycle.py (test_held_job_answers_carry_job_state_reasons).
#include <dlfcn.h>

#include <pappl/pappl.h>

extern "C" void _papplJobCopyStateNoLock(pappl_job_t* job, ipp_tag_t group_tag, ipp_t* ipp,
                                         cups_array_t* ra) {
  using Fn = void (*)(pappl_job_t*, ipp_tag_t, ipp_t*, cups_array_t*);
  static const Fn pappl = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "_papplJobCopyStateNoLock"));
  if (pappl) pappl(job, group_tag, ipp, ra);
  if (!job || !ipp || (ra && !cupsArrayFind(ra, const_cast<char*>("job-state-reasons")))) return;
  // The reasons PAPPL lists: every bit up to warnings-detected.
  const pappl_jreason_t listed = (PAPPL_JREASON_WARNINGS_DETECTED << 1) - 1;
  const pappl_jreason_t reasons = papplJobGetReasons(job);
  if (reasons == PAPPL_JREASON_NONE || (reasons & listed) != 0) return;
  if (reasons & PAPPL_JREASON_JOB_HOLD_UNTIL_SPECIFIED) {
    ippAddString(ipp, group_tag, IPP_CONST_TAG(IPP_TAG_KEYWORD), "job-state-reasons", nullptr,
                 "job-hold-until-specified");
  }
}
