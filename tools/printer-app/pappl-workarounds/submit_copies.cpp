// PAPPL 1.3.1's `submit -n COPIES` keeps the number as the option
// num-copies, which its Print-Job request never sends (it reads copies=
// alone): `submit -n 3 FILE` printed one copy. A copies= that is no whole
// number from 1 to 9999 (`-o copies=0`, `-o copies=2x`) was left out of
// the request as well, and the job printed once with success.
//
// This program's own _papplMainloopAddOptions (PAPPL 1.3.1 exports it and
// calls it through its PLT for every sub-command's request) sends, for a
// Print-Job, the copies of -o copies= or else of -n as the job's copies: a
// whole number as an integer, which the server takes from 1 to 999 and
// refuses otherwise, anything else as text, which it refuses; nothing is
// printed then, and `submit` fails with the server's reason, after a line
// saying what the printer takes (its copies-supported).
//
// Shown by tests/printer-app/test_lifecycle.py (test_submit_prints_the_copies_asked,
// test_submit_refuses_copies_that_are_no_number_of_copies).
#include <dlfcn.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <pappl/pappl.h>

extern "C" void _papplMainloopAddOptions(ipp_t* request, int num_options, cups_option_t* options,
                                         ipp_t* supported) {
  using Fn = void (*)(ipp_t*, int, cups_option_t*, ipp_t*);
  static const Fn pappl = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "_papplMainloopAddOptions"));
  if (!pappl) return;
  const char* copies = cupsGetOption("copies", num_options, options);
  if (!copies) copies = cupsGetOption("num-copies", num_options, options);
  if (ippGetOperation(request) != IPP_OP_PRINT_JOB || !copies) {
    pappl(request, num_options, options, supported);
    return;
  }
  // PAPPL's own for the rest; copies (and its -default, which PAPPL takes
  // for a job's copies when none is given) added here alone.
  std::vector<cups_option_t> rest;
  for (int i = 0; i < num_options; ++i) {
    const char* name = options[i].name;
    if (std::strcmp(name, "copies") && std::strcmp(name, "num-copies") &&
        std::strcmp(name, "copies-default")) {
      rest.push_back(options[i]);
    }
  }
  pappl(request, static_cast<int>(rest.size()), rest.data(), supported);
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(copies, &end, 10);
  const bool number = *copies && !*end && errno != ERANGE && n >= INT_MIN && n <= INT_MAX;
  if (number) {
    ippAddInteger(request, IPP_TAG_JOB, IPP_TAG_INTEGER, "copies", static_cast<int>(n));
  } else {
    ippAddString(request, IPP_TAG_JOB, IPP_TAG_TEXT, "copies", nullptr, copies);
  }
  // What the printer takes, said in words before the server's refusal.
  int upper = 0;
  const int lower =
      ippGetRange(ippFindAttribute(supported, "copies-supported", IPP_TAG_RANGE), 0, &upper);
  if (upper > 0 && (!number || n < lower || n > upper)) {
    std::fprintf(stderr, "%s: %s copies: the printer takes a whole number from %d to %d\n",
                 program_invocation_short_name, copies, lower, upper);
  }
}
