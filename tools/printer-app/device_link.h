// Delivery of a finished job to the printer, and the printer's status:
// through the printer object for serial: and file: devices, through PAPPL's
// device (socket://, usb://) for the others.
#pragma once

#include <pappl/pappl.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "quillmar_printer.h"

namespace qpa {

// What a serial: or file: device holds.
struct QmDevice {
  qm_printer* printer;
};

// The printer object's target and options for a device URI of ours:
// "serial:/dev/ttyUSB0?baud=9600&flow=rtscts" gives "serial:/dev/ttyUSB0"
// and "baud=9600,flow=rtscts"; "file:/dev/usb/lp0" gives itself. The
// options taken are baud, flow, model, profile and timeout. False with a
// reason for another scheme, a relative path or an unknown option.
bool qm_target_of_uri(const std::string& uri, std::string* target, std::string* options,
                      std::string* error);
// The scheme's own: serial: and file:.
bool is_qm_uri(const char* uri);

// printer-state-reasons (kReason... bits) for a printer object, from its
// status query; offline when it does not answer.
unsigned qm_device_reasons(qm_printer* p);

// The status of the printer behind an open PAPPL device, and `why` in words.
unsigned device_reasons(pappl_printer_t* printer, pappl_device_t* device);

// Sends a finished job whole and waits for the printer to confirm it (its
// answer to a status query sent after the job). 0 on success; else a
// negative number with the reason in *error, and *sent_any true when some of
// the job may have reached the printer.
int send_job(pappl_printer_t* printer, pappl_device_t* device, const uint8_t* bytes, size_t n,
             std::string* error, bool* sent_any);

}  // namespace qpa
