#include "devices.h"

#include <cstdio>
#include <string>
#include <vector>

#include "quillmar_printer.h"

namespace qcli {

int list_devices(const Parsed& o, Printer*) {
  if (!o.args.empty()) return fail(kBadInput, "devices takes no arguments");
  std::string options = "kind=" + o.get("--kind", "all");
  if (o.has("--no-check")) options += ",check=0";
  std::vector<qm_device> list;
  int n = 0;
  // The list may grow between the count and the fill (a printer plugged in):
  // asked again until it fits.
  for (int attempt = 0; attempt < 4; ++attempt) {
    list.resize(static_cast<size_t>(n));
    n = qm_list_devices(list.data(), static_cast<int>(list.size()), options.c_str());
    if (n < 0) return fail(kFailed, std::string("devices: ") + qm_error(nullptr));
    if (static_cast<size_t>(n) <= list.size()) break;
  }
  list.resize(std::min(list.size(), static_cast<size_t>(n)));
  if (list.empty()) {
    std::printf("No printer node or serial port is present.\n");
    return 0;
  }
  for (const qm_device& d : list) {
    std::printf("%-24s %s\n", d.target, d.description);
    if (d.usb_target[0] != '\0') {
      std::printf("%-24s also %s, its name on any port\n", "", d.usb_target);
    }
    if (d.can_open == 0) {
      std::printf("%-24s cannot be opened: %s\n", "", d.reason);
    } else if (d.reason[0] != '\0') {
      std::printf("%-24s %s\n", "", d.reason);
    }
  }
  return 0;
}

}  // namespace qcli
