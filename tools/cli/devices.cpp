#include "devices.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "quillmar_printer.h"

namespace qcli {

int list_devices(const Parsed& o, Printer*) {
  if (!o.args.empty()) return fail(kBadInput, "devices takes no arguments");
  std::string options = "kind=" + o.get("--kind", "all");
  if (o.has("--no-check")) options += ",check=0";
  const std::string local = options;
  if (o.has("--network")) {
    if (o.get("--kind", "all") != "all") {
      return fail(kBadInput, "--network lists network printers beside the rest: give no --kind");
    }
    options += ",network=" + o.get("--network");
  }
  std::vector<qm_device> list;
  int status = 0;
  // Room for what a desk has, so that one call (one network browse) does;
  // asked again with room for all when more are present, or the list grew
  // between the count and the fill (a printer plugged in).
  int cap = 64, n = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    list.resize(static_cast<size_t>(cap));
    n = qm_list_devices(list.data(), cap, options.c_str());
    if (n < 0 && options != local) {
      // The network could not be browsed: said, and the local devices listed.
      status = fail(kFailed, std::string("devices: ") + qm_error(nullptr));
      options = local;
      continue;
    }
    if (n < 0) return fail(kFailed, std::string("devices: ") + qm_error(nullptr));
    if (n <= cap) break;
    cap = n;
  }
  list.resize(static_cast<size_t>(std::clamp(n, 0, cap)));
  if (list.empty()) {
    std::printf("No printer node or serial port is present%s.\n",
                options != local ? ", and no network printer is announced" : "");
    return status;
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
  return status;
}

}  // namespace qcli
