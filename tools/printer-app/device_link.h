// Delivery of a finished job to the printer, and the printer's status:
// through the printer object for socket://, usb://, serial: and file:
// devices (this application's own schemes), through PAPPL's device for the
// others (dnssd://, snmp://).
#pragma once

#include <pappl/pappl.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "quillmar_printer.h"

namespace qpa {

// What a device of these schemes holds: its printer object, NULL while its
// connection is to be made again (after a failure).
struct QmDevice {
  qm_printer* printer = nullptr;
  std::string uri;              // the device URI it was opened with
  std::string target, options;  // what the URI gave last (qm_target_of_uri)
  // A usb:// URI that names no printer present (none matches, or several
  // do, or the URI is malformed): found again at each use, so that the
  // printer is found once it is plugged in.
  bool unresolved = false;
  // The printer object, opened again when it was dropped (a usb:// URI's
  // printer looked for again); false (the reason in *error when given) when
  // it cannot be.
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

// True when the device's URI names no printer present (a usb:// URI that no
// USB printer plugged in matches, or several do), the reason in *why: a job
// for it fails at once instead of waiting. The printer is then offline.
bool device_missing(pappl_job_t* job, pappl_device_t* device, std::string* why);

// The library's device list for `options` ("kind=node,check=0"), whole
// (qm_list_devices asked again while the list grows between the count and
// the fill). False with qm_error's reason.
bool list_devices(const std::string& options, std::vector<qm_device>* out, std::string* error);

// A USB printer node present, as the usb:// scheme offers and finds it.
struct UsbPrinter {
  std::string target;       // its node's file: target
  std::string usb_target;   // usb:VENDOR:PRODUCT[:SERIAL]
  std::string description;  // the library's words for it
  std::string device_id;    // its IEEE 1284 device ID, "" where none is known
  // The names its usb:// URI carries: the device ID's maker and model (MFG
  // or MANUFACTURER, MDL or MODEL), else the USB manufacturer and product
  // strings, else "Unknown"; the device ID's serial number (SN, SERN or
  // SERIALNUMBER), else the USB one, else none.
  std::string make, model, serial;
  // Every name each may be given as: the device ID's and the USB ones, and
  // "Unknown" where the device ID gives none.
  std::vector<std::string> makes, models, serials;
};
// A USB printer node of the library's list (kind "node" with a usb_target).
UsbPrinter usb_printer_of(const qm_device& d, const std::string& device_id);
// Its URI: "usb://MAKE/MODEL?serial=SERIAL" (without "?serial=" when it has
// none), percent-encoded as PAPPL's own usb:// devices wrote it, so that a
// printer saved with PAPPL's URI and one added now have the same URI.
std::string usb_uri_of(const UsbPrinter& p);
// The USB printer nodes present (the library's list, each opened for a
// moment with `check`), the library's entries in *nodes when given; false
// with the reason when the list cannot be read.
bool usb_printers_present(bool check, std::vector<UsbPrinter>* out, std::vector<qm_device>* nodes,
                          std::string* error);
// A usb:// URI's parts: the maker, model and serial it names (decoded), or
// for the library's own "usb:VENDOR:PRODUCT[:SERIAL]" that target; its
// options ("model=...,timeout=...") in `options`. False, with the reason,
// for a URI of neither form or with an option not taken.
struct UsbUri {
  std::string make, model, serial;
  std::string target;  // the usb: target given as the URI; "" for usb://
};
bool parse_usb_uri(const std::string& uri, UsbUri* out, std::string* options, std::string* error);
// The printer object's target for a usb:// URI among the printers
// `present`: "usb://MAKE/MODEL[?serial=SERIAL]" matches a printer whose
// maker, model and serial number (when given) are any of its names, without
// regard to case; a serial number of PAPPL's "CONF.IFACE" form matches a
// printer that has none. The one match's usb: target (its file: target when
// another node has the same USB identity); false with the reason when none
// matches (naming the printers present) or several do (naming them).
// "usb:VENDOR:PRODUCT[:SERIAL]" is the library's usb: target itself. The
// options taken are serial (usb:// only), model, profile and timeout.
bool usb_target_of_uri(const std::string& uri, const std::vector<UsbPrinter>& present,
                       std::string* target, std::string* options, std::string* error);

// The printer object's target and options for a device URI of ours:
// "serial:/dev/ttyUSB0?baud=9600&flow=rtscts" gives "serial:/dev/ttyUSB0"
// and "baud=9600,flow=rtscts"; "file:/dev/usb/lp0" gives itself. The
// options taken are baud, flow, model, profile and timeout. False with a
// reason for another scheme, a relative path or an unknown option.
// "socket://HOST:PORT" gives "tcp:HOST:PORT" (port 9100 when none is given)
// and takes model, profile and timeout. A usb:// URI is looked for among the
// USB printers present (usb_target_of_uri).
bool qm_target_of_uri(const std::string& uri, std::string* target, std::string* options,
                      std::string* error);
// This application's own schemes: socket:, usb:, serial: and file:.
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
