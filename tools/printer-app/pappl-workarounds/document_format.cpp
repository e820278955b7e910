// PAPPL 1.3.1's _papplJobValidateDocumentAttributes checks a request's
// document-format (or, for application/octet-stream, the format it detects
// from the document's first bytes) against document-format-supported in
// the printer's own attributes, which never hold it (the driver's do): a
// Print-Job or Validate-Job of a format the printer does not take (a PDF)
// is accepted, and the job then aborts at once.
//
// This program's own _papplJobValidateDocumentAttributes (PAPPL exports it
// and calls it through its PLT for Print-Job, Validate-Job, Create-Job and
// Send-Document) runs PAPPL's, then checks the format against the formats
// the drivers take (qpa::takes_format: what the printer's
// document-format-supported lists): one not there is refused with
// client-error-document-format-not-supported, document-format in the
// unsupported-attributes group, and no job is made. The job of a
// Send-Document so refused (made by Create-Job, without a document) ends
// aborted with document-format-error: PAPPL 1.3.1 left it held with
// job-data-insufficient for ever, though a job takes one document only.
//
// Shown by tests/printer-app/test_documents.py
// (test_pdf_straight_over_ipp_is_refused, test_unsupported_formats_are_refused,
// test_a_job_whose_document_is_refused_ends_aborted).
#include <dlfcn.h>

#include <cstring>

#include <pappl/pappl.h>

#include "parts.h"

extern "C" void _papplJobSetState(pappl_job_t* job, ipp_jstate_t state);

namespace {

// The job of a Send-Document whose document is refused: it holds no
// document and takes one only, so it ends aborted (aborted-by-system,
// document-format-error, the reason as its message) instead of waiting
// with job-data-insufficient for ever, and the answer says so, as CUPS's
// ipp backend reads it (it waits for the job to end). A job that holds a
// document already, or has ended, is left as it is.
void abort_without_document(pappl_client_t* client, pappl_job_t* job, const char* format) {
  if (!job || papplJobGetFilename(job) || papplJobGetState(job) > IPP_JSTATE_HELD) return;
  papplJobSetMessage(job, "Document format \"%s\" is not supported.", format);
  papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_JOB_DATA_INSUFFICIENT);
  papplJobCancel(job);
  _papplJobSetState(job, IPP_JSTATE_ABORTED);
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Aborted: its document (\"%s\") is not supported.",
              format);
  ipp_t* response = papplClientGetResponse(client);
  ippAddInteger(response, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id", papplJobGetID(job));
  ippAddInteger(response, IPP_TAG_JOB, IPP_TAG_ENUM, "job-state", IPP_JSTATE_ABORTED);
  static const char* const reasons[] = {"aborted-by-system", "document-format-error"};
  ippAddStrings(response, IPP_TAG_JOB, IPP_CONST_TAG(IPP_TAG_KEYWORD), "job-state-reasons", 2,
                nullptr, reasons);
}

}  // namespace

extern "C" bool _papplJobValidateDocumentAttributes(pappl_client_t* client) {
  using Fn = bool (*)(pappl_client_t*);
  static const Fn pappl =
      reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "_papplJobValidateDocumentAttributes"));
  if (!pappl || !pappl(client)) return false;
  ipp_t* request = papplClientGetRequest(client);
  pappl_printer_t* printer = papplClientGetPrinter(client);
  if (!request || !printer || ippGetOperation(request) == IPP_OP_CREATE_JOB) return true;
  ipp_attribute_t* given = ippFindAttribute(request, "document-format", IPP_TAG_MIMETYPE);
  // The detected format of an application/octet-stream document, when
  // PAPPL found one; application/octet-stream itself when it found none
  // (the job is then typed as it is spooled).
  const char* format = ippGetString(
      ippFindAttribute(request, "document-format-detected", IPP_TAG_MIMETYPE), 0, nullptr);
  if (!format) format = ippGetString(given, 0, nullptr);
  if (!format) return true;
  // Not the printer's attributes: a copy of them (papplPrinterGetDriverAttributes)
  // shares their collections, whose use counts are not safe to change on
  // several threads at once.
  if (qpa::takes_format(format)) return true;
  papplLogClient(client, PAPPL_LOGLEVEL_ERROR, "Document format \"%s\" is not supported.", format);
  if (given) {
    papplClientRespondIPPUnsupported(client, given);
    ippSetStatusCode(papplClientGetResponse(client),
                     IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED);
  } else {
    papplClientRespondIPP(client, IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED,
                          "Document format \"%s\" is not supported.", format);
  }
  if (ippGetOperation(request) == IPP_OP_SEND_DOCUMENT) {
    abort_without_document(client, papplClientGetJob(client), format);
  }
  return false;
}
