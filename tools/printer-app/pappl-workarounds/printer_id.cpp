// PAPPL 1.3.1's papplPrinterCreate puts "printer-id" in a new printer's
// attributes before the printer has its number (it is given the system's
// next one afterwards), so Get-Printers gives printer-id 0 for every
// printer added since the server started, and `delete -d NAME`, which
// looks the number up that way, fails ("Unable to get information for
// printer") until a restart.
//
// This program's own papplPrinterCreate, which PAPPL's calls reach first,
// creates one printer at a time; while it creates one that has no number
// yet, its own ippAddInteger (libcups's, reached first too) writes the
// number the printer is about to get (the system's next one) in place of
// that 0. Every other call goes to libcups's as it is.
//
// Shown by tests/printer-app/test_lifecycle.py
// (test_printer_added_since_the_start_is_deleted_by_name).
#include <dlfcn.h>

#include <cstring>
#include <mutex>

#include <pappl/pappl.h>

namespace {

std::mutex g_creating;
thread_local pappl_system_t* t_new_printer_of = nullptr;  // creating a printer with no number

}  // namespace

extern "C" pappl_printer_t* papplPrinterCreate(pappl_system_t* system, int printer_id,
                                               const char* printer_name, const char* driver_name,
                                               const char* device_id, const char* device_uri) {
  using Fn = pappl_printer_t* (*)(pappl_system_t*, int, const char*, const char*, const char*,
                                  const char*);
  static const Fn pappl = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "papplPrinterCreate"));
  if (!pappl) return nullptr;
  std::lock_guard<std::mutex> one_at_a_time(g_creating);
  t_new_printer_of = printer_id == 0 ? system : nullptr;
  pappl_printer_t* printer =
      pappl(system, printer_id, printer_name, driver_name, device_id, device_uri);
  t_new_printer_of = nullptr;
  return printer;
}

extern "C" ipp_attribute_t* ippAddInteger(ipp_t* ipp, ipp_tag_t group, ipp_tag_t value_tag,
                                          const char* name, int value) {
  using Fn = ipp_attribute_t* (*)(ipp_t*, ipp_tag_t, ipp_tag_t, const char*, int);
  static const Fn cups = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "ippAddInteger"));
  if (!cups) return nullptr;
  if (t_new_printer_of && value == 0 && group == IPP_TAG_PRINTER && name &&
      std::strcmp(name, "printer-id") == 0) {
    value = papplSystemGetNextPrinterID(t_new_printer_of);
  }
  return cups(ipp, group, value_tag, name, value);
}
