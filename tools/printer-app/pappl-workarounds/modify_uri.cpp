// PAPPL 1.3.1's `modify -u URI` puts printer-uri among the printer
// attributes of its Set-Printer-Attributes request, not among the
// operation attributes, so the server refuses it; the other sub-commands
// take -u.
//
// This program's own _papplMainloopModifyPrinter (PAPPL 1.3.1 exports it and
// calls it through its PLT) sends the same request with printer-uri where
// IPP has it, reaching the printer at -u URI or the server's printer -d
// PRINTER.
//
// Shown by tests/printer-app/test_lifecycle.py (test_modify_*).
#include <cstdio>

#include <pappl/pappl.h>

extern "C" {
// PAPPL 1.3.1's own sub-command helpers (mainloop-private.h).
http_t* _papplMainloopConnect(const char* base_name, bool auto_start);
http_t* _papplMainloopConnectURI(const char* base_name, const char* printer_uri, char* resource,
                                 size_t rsize);
void _papplMainloopAddOptions(ipp_t* request, int num_options, cups_option_t* options,
                              ipp_t* supported);
void _papplMainloopAddPrinterURI(ipp_t* request, const char* printer_name, char* resource,
                                 size_t rsize);
}

namespace {

ipp_t* request_for(ipp_op_t op, const char* printer_uri, const char* printer_name, char* resource,
                   size_t rsize) {
  ipp_t* request = ippNewRequest(op);
  if (printer_uri) {
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer_uri);
  } else {
    _papplMainloopAddPrinterURI(request, printer_name, resource, rsize);
  }
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  return request;
}

}  // namespace

extern "C" int _papplMainloopModifyPrinter(const char* base_name, int num_options,
                                           cups_option_t* options) {
  const char* printer_uri = cupsGetOption("printer-uri", num_options, options);
  const char* printer_name = cupsGetOption("printer-name", num_options, options);
  char resource[1024] = "/ipp/system";
  http_t* http = nullptr;
  if (printer_uri) {
    http = _papplMainloopConnectURI(base_name, printer_uri, resource, sizeof resource);
  } else if (!printer_name) {
    std::fprintf(stderr, "%s: Missing '-d PRINTER'.\n", base_name);
    return 1;
  } else {
    http = _papplMainloopConnect(base_name, false);
  }
  if (!http) return 1;
  ipp_t* supported = cupsDoRequest(http,
                                   request_for(IPP_OP_GET_PRINTER_ATTRIBUTES, printer_uri,
                                               printer_name, resource, sizeof resource),
                                   resource);
  if (cupsLastError() != IPP_STATUS_OK) {
    std::fprintf(stderr, "%s: Unable to get the printer's attributes: %s\n", base_name,
                 cupsLastErrorString());
    ippDelete(supported);
    httpClose(http);
    return 1;
  }
  ipp_t* request = request_for(IPP_OP_SET_PRINTER_ATTRIBUTES, printer_uri, printer_name, resource,
                               sizeof resource);
  _papplMainloopAddOptions(request, num_options, options, supported);
  ippDelete(supported);
  ippDelete(cupsDoRequest(http, request, resource));
  httpClose(http);
  if (cupsLastError() != IPP_STATUS_OK) {
    std::fprintf(stderr, "%s: Unable to modify printer: %s\n", base_name, cupsLastErrorString());
    return 1;
  }
  return 0;
}
