// quillmar-printer-app's parts that talk to PAPPL: the drivers, the device
// schemes of the printer object, the jobs and the printer's status.
#pragma once

#include <pappl/pappl.h>

#include <string>

namespace qpa {

// The drivers, for papplMainloop and papplSystemSetPrinterDrivers.
extern pappl_pr_driver_t kDrivers[];
extern const int kDriverCount;

bool driver_callback(pappl_system_t* system, const char* driver_name, const char* device_uri,
                     const char* device_id, pappl_pr_driver_data_t* data, ipp_t** attrs,
                     void* context);
const char* autoadd_callback(const char* device_info, const char* device_uri, const char* device_id,
                             void* data);

// A printer is made (added, or loaded from the state): its supply is listed.
void printer_created(pappl_printer_t* printer, void* data);

// socket://, usb://, serial: and file: (network printers, USB printers by
// their identity, serial lines and printer-class nodes), through the printer
// object, added before PAPPL's own; then PAPPL's dnssd:// and snmp://.
void add_device_schemes();

// The text/plain filter, the status poll, the format detection and the
// order of jobs (its list kept in `spool_dir`).
void add_system_callbacks(pappl_system_t* system, const std::string& spool_dir);

// Ends the thread that releases jobs in order (at most 3 s), for the
// server's end: nothing of the system is used after it returns.
void stop_job_order();

// Makes the saved state true before it is loaded: a job that was printing
// when the server stopped is pending again, or completed when the printer
// had confirmed it.
void repair_state(const std::string& state_file, const std::string& spool_dir);

// The most bytes of a document this application takes for text and raw jobs.
constexpr size_t kMaxDocumentBytes = 4u * 1024u * 1024u;

}  // namespace qpa
