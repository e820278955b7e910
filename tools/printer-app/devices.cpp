// The device schemes socket://, usb://, serial: and file:, each device a
// printer object (qm_open), with its deadlines, its peer-close detection and
// its status; usb://, serial: and file: list the devices present from the
// library's list (qm_list_devices).
//
// usb:// names a USB printer by its identity, so that it is found on
// whatever node (/dev/usb/lpN) it is on now: usb://MAKE/MODEL?serial=SERIAL,
// the form PAPPL's own usb:// devices have (printers saved by earlier
// versions keep their URI, and `autoadd` knows them as added), made of the
// IEEE 1284 device ID the kernel read from the printer (MFG, MDL; SN), or of
// the USB manufacturer, product and serial strings where it gave none. It is
// opened as the library's usb:VENDOR:PRODUCT[:SERIAL] target of the one
// printer that matches (see usb_target_of_uri); one that none matches, or
// several, fails its jobs at once with the reason.
#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app.h"
#include "convert.h"
#include "device_link.h"
#include "quillmar_printer.h"

namespace qpa {

namespace {

// The library's list of one kind of device ("serial" or "node"), each
// offered as its serial: or file: target, which open_device opens. One that
// cannot be opened is still offered, and the reason (with what to do) goes
// to PAPPL's error callback.
bool list_kind(const char* kind, pappl_device_cb_t cb, void* data, pappl_deverror_cb_t err_cb,
               void* err_data) {
  std::vector<qm_device> list;
  std::string error;
  if (!list_devices(std::string("kind=") + kind, &list, &error)) {
    if (err_cb) err_cb(error.c_str(), err_data);
    return false;
  }
  for (const qm_device& d : list) {
    if (d.can_open == 0 && err_cb) {
      err_cb((std::string(d.path) + ": cannot be opened: " + d.reason).c_str(), err_data);
    }
    // A USB printer node's device ID, for the driver's choice (-m auto).
    char id[1024] = "";
    if (qm_device_id(d.target, id, sizeof id) < 0) id[0] = '\0';
    if (cb(d.description, d.target, id, data)) return true;
  }
  return false;
}

// The USB printer nodes present, each offered by its usb:// URI with the
// device ID the kernel read from it, and described as PAPPL's usb:// devices
// were ("EPSON TM-T20II (USB)"): `autoadd` names the printer it adds so.
bool list_usb(pappl_device_cb_t cb, void* data, pappl_deverror_cb_t err_cb, void* err_data) {
  std::vector<UsbPrinter> printers;
  std::vector<qm_device> nodes;
  std::string error;
  if (!usb_printers_present(true, &printers, &nodes, &error)) {
    if (err_cb) err_cb(error.c_str(), err_data);
    return false;
  }
  for (const UsbPrinter& p : printers) {
    for (const qm_device& d : nodes) {
      if (p.target == d.target && d.can_open == 0 && err_cb) {
        err_cb((std::string(d.path) + ": cannot be opened: " + d.reason).c_str(), err_data);
      }
    }
    const std::string uri = usb_uri_of(p);
    if (uri.empty()) continue;
    const std::string info = p.make + " " + p.model + " (USB)";
    if (cb(info.c_str(), uri.c_str(), p.device_id.c_str(), data)) return true;
  }
  return false;
}

bool list_serial(pappl_device_cb_t cb, void* data, pappl_deverror_cb_t err_cb, void* err_data) {
  return list_kind("serial", cb, data, err_cb, err_data);
}

bool list_file(pappl_device_cb_t cb, void* data, pappl_deverror_cb_t err_cb, void* err_data) {
  return list_kind("node", cb, data, err_cb, err_data);
}

bool open_device(pappl_device_t* device, const char* uri, const char*) {
  auto* d = new QmDevice;
  d->uri = uri;
  std::string error;
  if (!d->usable(&error)) {
    papplDeviceError(device, "%s", error.c_str());
    // A usb:// URI that names no printer present opens all the same: its
    // jobs fail at once with the reason (device_missing), and its printer
    // is looked for again at each use. Any other failure is PAPPL's to
    // retry.
    if (!d->unresolved) {
      delete d;
      return false;
    }
  }
  register_device(d);
  papplDeviceSetData(device, d);
  return true;
}

// The device ID of a USB printer's node, as the kernel read it; NULL where
// none is known.
char* id_device(pappl_device_t* device, char* buffer, size_t bytes) {
  QmDevice* d = qm_device_of(device);
  std::string error;
  if (!d || bytes == 0 || (!d->usable(&error) && d->target.empty())) return nullptr;
  const int n = qm_device_id(d->target.c_str(), buffer, bytes);
  return n > 0 ? buffer : nullptr;
}

void close_device(pappl_device_t* device) {
  QmDevice* d = qm_device_of(device);
  if (!d) return;
  unregister_device(d);
  d->drop();
  delete d;
  papplDeviceSetData(device, nullptr);
}

// The printer object has no plain read: replies come only with status queries.
ssize_t read_device(pappl_device_t*, void*, size_t) { return -1; }

ssize_t write_device(pappl_device_t* device, const void* buffer, size_t bytes) {
  QmDevice* d = qm_device_of(device);
  std::string error;
  if (!d || !d->usable(&error)) {
    papplDeviceError(device, "%s", error.c_str());
    return -1;
  }
  if (qm_raw(d->printer, buffer, bytes) != 0) {
    papplDeviceError(device, "%s", qm_error(d->printer));
    d->drop();
    return -1;
  }
  return static_cast<ssize_t>(bytes);
}

pappl_preason_t status_device(pappl_device_t* device) {
  QmDevice* d = qm_device_of(device);
  if (!d) return PAPPL_PREASON_OFFLINE;
  return static_cast<pappl_preason_t>(qm_device_reasons(d));
}

}  // namespace

void add_device_schemes() {
  // PAPPL 1.3.1 keeps the first scheme added under a name and ignores a
  // later one, and adds its own (file, socket, dnssd, snmp, usb) only when
  // its list is still empty at first use. These schemes go first, so that
  // socket://, usb:// and file: are the printer object's (a file: device of
  // PAPPL's read as one of these killed the server at its first status
  // query; its usb:// writes wait on libusb without bound); PAPPL's network
  // schemes are then added by the function it adds them with (exported by
  // libpappl, not declared in its headers): its socket is refused as taken,
  // its dnssd and snmp stay. Its usb scheme is not added at all. usb:// is
  // of type USB, so that `autoadd` (which lists USB devices alone) finds
  // these printers.
  papplDeviceAddScheme("socket", PAPPL_DEVTYPE_CUSTOM_NETWORK, nullptr, open_device, close_device,
                       read_device, write_device, status_device, nullptr);
  papplDeviceAddScheme("usb", PAPPL_DEVTYPE_USB, list_usb, open_device, close_device, read_device,
                       write_device, status_device, id_device);
  papplDeviceAddScheme("serial", PAPPL_DEVTYPE_CUSTOM_LOCAL, list_serial, open_device, close_device,
                       read_device, write_device, status_device, nullptr);
  papplDeviceAddScheme("file", PAPPL_DEVTYPE_CUSTOM_LOCAL, list_file, open_device, close_device,
                       read_device, write_device, status_device, id_device);
  for (const char* name : {"_papplDeviceAddNetworkSchemes"}) {
    using Adder = void (*)();
    if (auto add = reinterpret_cast<Adder>(::dlsym(RTLD_DEFAULT, name))) {
      add();
    } else {
      std::fprintf(stderr,
                   "quillmar-printer-app: libpappl has no %s: its devices are not offered\n", name);
    }
  }
}

}  // namespace qpa
