// The device schemes socket://, serial: and file:, each device a printer
// object (qm_open), with its deadlines, its peer-close detection and its
// status.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app.h"
#include "convert.h"
#include "device_link.h"
#include "quillmar_printer.h"

namespace qpa {

namespace {

std::vector<std::string> nodes(const char* dir, const char* prefix) {
  std::vector<std::string> out;
  DIR* d = ::opendir(dir);
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    if (std::strncmp(e->d_name, prefix, std::strlen(prefix)) == 0) {
      out.push_back(std::string(dir) + "/" + e->d_name);
    }
  }
  ::closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

// A /dev/ttyS node is listed only when a port is behind it.
bool serial_port_present(const std::string& path) {
  if (path.find("/ttyS") == std::string::npos) return true;
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  serial_struct ss{};
  const bool present = ::ioctl(fd, TIOCGSERIAL, &ss) == 0 && ss.type != PORT_UNKNOWN;
  ::close(fd);
  return present;
}

bool list_serial(pappl_device_cb_t cb, void* data, pappl_deverror_cb_t, void*) {
  std::vector<std::string> all = nodes("/dev", "ttyUSB");
  for (const char* p : {"ttyACM", "ttyS"}) {
    for (auto& n : nodes("/dev", p)) all.push_back(n);
  }
  for (const auto& path : all) {
    if (!serial_port_present(path)) continue;
    const std::string uri = "serial:" + path;
    if (cb(("Serial port " + path).c_str(), uri.c_str(), "", data)) return true;
  }
  return false;
}

bool list_file(pappl_device_cb_t cb, void* data, pappl_deverror_cb_t, void*) {
  std::vector<std::string> all = nodes("/dev/usb", "lp");
  for (auto& n : nodes("/dev", "lp")) all.push_back(n);
  for (const auto& path : all) {
    const std::string uri = "file:" + path;
    if (cb(("Printer node " + path).c_str(), uri.c_str(), "", data)) return true;
  }
  return false;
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
      std::fprintf(stderr, "quillmar-printer-app: libpappl has no %s: its devices are not offered\n",
                   name);
    }
  }
}

}  // namespace qpa
