// PAPPL 1.3.1's _papplJobCopyDocumentData prints a PWG or Apple raster
// document (image/pwg-raster, image/urf) as it streams in, on the client's
// connection: while the printer is out of paper the client gets no answer
// until the job has printed; a raster job sent while another job prints is
// refused server-error-busy; a client that gives up and sends again gets its
// job printed twice; ten clients sending raster at once are refused busy, and
// the server could hang with every thread waiting on the printer's lock.
//
// This program's own _papplJobCopyDocumentData (PAPPL exports it and calls
// it through its PLT for Print-Job and Send-Document) spools a raster
// document as PAPPL spools every other format: it is read whole into the
// job's spool file, the job is submitted (held until its turn, see
// held_at_submit.cpp) and the client answered at once. The job's raster
// is printed from that file by the image/pwg-raster and image/urf filters
// (raster_input.cpp). Every other format goes to PAPPL's own function.
//
// Shown by tests/printer-app/test_spool.py (test_raster_jobs_are_answered_
// while_the_paper_is_out, test_ten_raster_clients_at_once).
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <pappl/pappl.h>

extern "C" {
void _papplJobSubmitFile(pappl_job_t* job, const char* filename);
void _papplClientFlushDocumentData(pappl_client_t* client);
const char* _papplJobReasonString(pappl_jreason_t reason);
void _papplJobSetState(pappl_job_t* job, ipp_jstate_t state);
}

namespace {

bool is_raster(const char* format) {
  return format &&
         (std::strcmp(format, "image/pwg-raster") == 0 || std::strcmp(format, "image/urf") == 0);
}

const char* state_message(ipp_jstate_t state) {
  switch (state) {
    case IPP_JSTATE_PENDING: return "Job pending.";
    case IPP_JSTATE_HELD: return "Job held.";
    case IPP_JSTATE_PROCESSING: return "Job printing.";
    case IPP_JSTATE_STOPPED: return "Job stopped.";
    case IPP_JSTATE_CANCELED: return "Job canceled.";
    case IPP_JSTATE_ABORTED: return "Job aborted.";
    default: return "Job completed.";
  }
}

// The job's attributes in the answer, as PAPPL gives them after a Print-Job
// (job-id, job-uri, job-state, job-state-message, job-state-reasons), read
// through PAPPL's locked accessors: the job may already be released or
// printing while this runs.
void add_job_attributes(pappl_client_t* client, pappl_job_t* job) {
  ipp_t* response = papplClientGetResponse(client);
  if (!response) return;
  const int id = papplJobGetID(job);
  ippAddInteger(response, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id", id);
  const char* printer_uri = ippGetString(
      ippFindAttribute(papplClientGetRequest(client), "printer-uri", IPP_TAG_URI), 0, nullptr);
  if (printer_uri) {
    const std::string uri = std::string(printer_uri) + "/" + std::to_string(id);
    ippAddString(response, IPP_TAG_JOB, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
  }
  const ipp_jstate_t state = papplJobGetState(job);
  ippAddInteger(response, IPP_TAG_JOB, IPP_TAG_ENUM, "job-state", static_cast<int>(state));
  ippAddString(response, IPP_TAG_JOB, IPP_CONST_TAG(IPP_TAG_TEXT), "job-state-message", nullptr,
               state_message(state));
  const unsigned reasons = papplJobGetReasons(job);
  const char* values[32];
  int n = 0;
  for (unsigned bit = PAPPL_JREASON_ABORTED_BY_SYSTEM;
       bit <= PAPPL_JREASON_JOB_HOLD_UNTIL_SPECIFIED && n < 32; bit <<= 1) {
    if (!(reasons & bit)) continue;
    if (const char* v = _papplJobReasonString(static_cast<pappl_jreason_t>(bit))) values[n++] = v;
  }
  if (n == 0) values[n++] = "none";
  ippAddStrings(response, IPP_TAG_JOB, IPP_CONST_TAG(IPP_TAG_KEYWORD), "job-state-reasons", n,
                nullptr, values);
}

// The document could not be spooled: the client is told why, the rest of
// its data is read and dropped, and the job ends aborted (nothing of it
// prints), as PAPPL ends a job whose document it cannot spool: the job,
// held with no document, is taken out of the active jobs, then marked
// aborted-by-system.
void refuse(pappl_client_t* client, pappl_job_t* job, const std::string& why) {
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", why.c_str());
  _papplClientFlushDocumentData(client);
  papplJobSetMessage(job, "%s", why.c_str());
  papplJobCancel(job);
  _papplJobSetState(job, IPP_JSTATE_ABORTED);
  papplClientRespondIPP(client, IPP_STATUS_ERROR_INTERNAL, "%s", why.c_str());
  add_job_attributes(client, job);
}

bool write_all(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

extern "C" void _papplJobCopyDocumentData(pappl_client_t* client, pappl_job_t* job) {
  using Fn = void (*)(pappl_client_t*, pappl_job_t*);
  static const Fn pappl = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "_papplJobCopyDocumentData"));
  const char* format = papplJobGetFormat(job);
  if (!is_raster(format)) {
    if (pappl) pappl(client, job);
    return;
  }
  char filename[1024];
  const int fd = papplJobOpenFile(job, filename, sizeof filename, nullptr, nullptr, "w");
  if (fd < 0) {
    refuse(client, job, std::string("Unable to create print file: ") + std::strerror(errno));
    return;
  }
  papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Created job file \"%s\", format \"%s\".", filename,
              format);
  http_t* http = papplClientGetHTTP(client);
  static thread_local char buffer[65536];
  size_t total = 0;
  ssize_t bytes;
  std::string error;
  while ((bytes = httpRead2(http, buffer, sizeof buffer)) > 0) {
    if (!write_all(fd, buffer, static_cast<size_t>(bytes))) {
      error = std::string("Unable to write print file: ") + std::strerror(errno);
      break;
    }
    total += static_cast<size_t>(bytes);
  }
  if (error.empty() && bytes < 0) error = "Unable to read print file.";
  if (::close(fd) != 0 && error.empty()) {
    error = std::string("Unable to write print file: ") + std::strerror(errno);
  }
  if (!error.empty()) {
    ::unlink(filename);
    refuse(client, job, error);
    return;
  }
  papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Received %lu bytes of document data.",
              static_cast<unsigned long>(total));
  _papplJobSubmitFile(job, filename);
  papplClientRespondIPP(client, IPP_STATUS_OK, nullptr);
  add_job_attributes(client, job);
}
