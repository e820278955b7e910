// Delivery of a finished job to the printer, and the printer's status:
// through the printer object for socket://, serial: and file: devices (this
// application's own schemes), through PAPPL's device for the others (usb://,
// dnssd://, snmp://).
#pragma once

#include <pappl/pappl.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "quillmar_printer.h"

namespace qpa {

// What a socket://, serial: or file: device holds: its printer object,
// NULL while its connection is to be made again (after a failure).
struct QmDevice {
  qm_printer* printer;
  std::string target, options;
  // The printer object, opened again when it was dropped; false (the
  // reason in *error when given) when it cannot be.
  bool usable(std::string* error);
  // Closes the printer object after a failure; the next use opens another.
  void drop();
};
// The devices of these schemes are listed while open, so that a device's
// data is read as a QmDevice only when it is one (a device of PAPPL's own
// holds data of another kind).
void register_device(const QmDevice* d);
void unregister_device(const QmDevice* d);
// The device of these schemes behind an open PAPPL device; NULL for another.
QmDevice* qm_device_of(pappl_device_t* device);

// The printer object's target and options for a device URI of ours:
// "serial:/dev/ttyUSB0?baud=9600&flow=rtscts" gives "serial:/dev/ttyUSB0"
// and "baud=9600,flow=rtscts"; "file:/dev/usb/lp0" gives itself. The
// options taken are baud, flow, model, profile and timeout. False with a
// reason for another scheme, a relative path or an unknown option.
// "socket://HOST:PORT" gives "tcp:HOST:PORT" (port 9100 when none is given)
// and takes model, profile and timeout.
bool qm_target_of_uri(const std::string& uri, std::string* target, std::string* options,
                      std::string* error);
// This application's own schemes: socket:, serial: and file:.
bool is_qm_uri(const char* uri);

// The reasons for a device, from its status query; offline when it does
// not answer or cannot be reached.
unsigned qm_device_reasons(QmDevice* d, bool* answered = nullptr);

// The status of the printer behind an open PAPPL device; *answered (when
// given) says whether the printer answered the query.
unsigned device_reasons(pappl_printer_t* printer, pappl_device_t* device, bool* answered = nullptr);

// The pieces a job goes to a printer object in, one write each.
constexpr size_t kDeliveryPiece = 16 * 1024;
// send_job's result for a job cancelled part-way.
constexpr int kDeliveryCanceled = 1;

// Sends a finished job and waits for the printer to confirm it (its answer
// to a status query sent after the job; to a printer object in pieces of
// kDeliveryPiece bytes, `job` cancelled stopping it between pieces). 0 on success;
// kDeliveryCanceled; else a negative number with the reason in *error. *sent_any is true when some
// of the job may have reached the printer.
int send_job(pappl_job_t* job, pappl_device_t* device, const uint8_t* bytes, size_t n,
             std::string* error, bool* sent_any);

}  // namespace qpa
