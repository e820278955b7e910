// PAPPL 1.3.1 takes any value for a driver's own settings (its vendor
// "NAME-default" attributes): `modify -o cut-after-default=bogus`, a
// Set-Printer-Attributes request or the Printing Defaults page was
// accepted and saved.
//
// This program's own papplPrinterSetDriverDefaults, which PAPPL's calls
// (from Set-Printer-Attributes and the web page) reach first, refuses a
// value that the printer's "NAME-supported" attribute does not list; PAPPL
// then answers client-error-attributes-or-values-not-supported (or "Bad
// printer defaults." on the page) and changes nothing.
//
// Shown by tests/printer-app/test_lifecycle.py (test_modify_*).
#include <dlfcn.h>

#include <cstring>
#include <string>

#include <pappl/pappl.h>

namespace {

// True when `value` is one that `name`-supported lists, or when the printer
// lists none for it.
bool supported(ipp_t* attrs, const char* name, const char* value) {
  const std::string supported_name = std::string(name) + "-supported";
  ipp_attribute_t* list =
      attrs ? ippFindAttribute(attrs, supported_name.c_str(), IPP_TAG_ZERO) : nullptr;
  if (!list) return true;
  for (int i = 0; i < ippGetCount(list); ++i) {
    const char* s = ippGetString(list, i, nullptr);
    if (s && value && std::strcmp(s, value) == 0) return true;
  }
  return false;
}

}  // namespace

extern "C" bool papplPrinterSetDriverDefaults(pappl_printer_t* printer,
                                              pappl_pr_driver_data_t* data, int num_vendor,
                                              cups_option_t* vendor) {
  using Fn = bool (*)(pappl_printer_t*, pappl_pr_driver_data_t*, int, cups_option_t*);
  static const Fn pappl = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "papplPrinterSetDriverDefaults"));
  if (!pappl || !printer) return false;
  ipp_t* attrs = papplPrinterGetDriverAttributes(printer);
  for (int i = 0; i < num_vendor; ++i) {
    if (!supported(attrs, vendor[i].name, vendor[i].value)) {
      papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "Refused %s-default=%s: not a value of %s",
                      vendor[i].name, vendor[i].value ? vendor[i].value : "", vendor[i].name);
      ippDelete(attrs);
      return false;
    }
  }
  ippDelete(attrs);
  return pappl(printer, data, num_vendor, vendor);
}
