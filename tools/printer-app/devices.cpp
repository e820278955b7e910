// The device schemes socket://, serial: and file:, each device a printer
// object (qm_open), with its deadlines, its peer-close detection and its
// status; serial: and file: list the devices present from the library's
// list (qm_list_devices).
#include <dlfcn.h>

#include <algorithm>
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
  const std::string options = std::string("kind=") + kind;
  std::vector<qm_device> list;
  int n = 0;
  // The list may grow between the count and the fill: asked again then.
  for (int attempt = 0; attempt < 4; ++attempt) {
    list.resize(static_cast<size_t>(n));
    n = qm_list_devices(list.data(), n, options.c_str());
    if (n < 0) {
      if (err_cb) err_cb(qm_error(nullptr), err_data);
      return false;
    }
    if (static_cast<size_t>(n) <= list.size()) break;
  }
  list.resize(std::min(list.size(), static_cast<size_t>(n)));
  for (const qm_device& d : list) {
    if (d.can_open == 0 && err_cb) {
      err_cb((std::string(d.path) + ": cannot be opened: " + d.reason).c_str(), err_data);
    }
    if (cb(d.description, d.target, "", data)) return true;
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
  std::string target, options;
  std::string error;
  if (!qm_target_of_uri(uri, &target, &options, &error)) {
    papplDeviceError(device, "%s", error.c_str());
    return false;
  }
  qm_printer* p = nullptr;
  if (qm_open(&p, target.c_str(), options.c_str()) != 0) {
    papplDeviceError(device, "%s", qm_error(nullptr));
    return false;
  }
  auto* d = new QmDevice{p, target, options};
  register_device(d);
  papplDeviceSetData(device, d);
  return true;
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
  // socket:// and file: are the printer object's (a file: device of PAPPL's
  // read as one of these killed the server at its first status query);
  // PAPPL's others are then added by the functions it adds them with
  // (exported by libpappl, not declared in its headers): its socket and
  // file are refused as taken, its usb, dnssd and snmp stay.
  papplDeviceAddScheme("socket", PAPPL_DEVTYPE_CUSTOM_NETWORK, nullptr, open_device, close_device,
                       read_device, write_device, status_device, nullptr);
  papplDeviceAddScheme("serial", PAPPL_DEVTYPE_CUSTOM_LOCAL, list_serial, open_device, close_device,
                       read_device, write_device, status_device, nullptr);
  papplDeviceAddScheme("file", PAPPL_DEVTYPE_CUSTOM_LOCAL, list_file, open_device, close_device,
                       read_device, write_device, status_device, nullptr);
  for (const char* name : {"_papplDeviceAddNetworkSchemes", "_papplDeviceAddUSBScheme"}) {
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
