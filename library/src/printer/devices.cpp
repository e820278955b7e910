// qm_list_devices: the platform layer's printer nodes and serial ports as
// the public interface gives them; the usb: target found among them; a USB
// printer node's IEEE 1284 device ID (qm_device_id); and the words for a
// node that did not open.
#include "printer/devices.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "core/trace.h"
#include "platform/platform.h"
#include "printer/printer.h"
#include "quillmar_printer.h"

namespace quillmar {

namespace {

// The defaults hold for a NULL option text and for each key the text leaves out;
// parse_list_options overwrites only the settings it names.
struct ListSettings {
  bool nodes = true, serial = true;
  bool check = true;
  int network_ms = 0;  // network=MS: browse DNS-SD for that long (0: not at all)
};

// The upper limit of network=, 30 seconds. It is checked while the value is still a long, so the
// later cast to int loses nothing.
constexpr int kMostNetworkMs = 30000;

// Strips spaces only, not tabs. The result is a view into the caller's characters and must not
// outlive them.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// "key=value" pairs separated by commas, as qm_open's options are written.
bool parse_list_options(const char* text, ListSettings* out, std::string* reason) {
  // NULL is accepted as an empty option text: the defaults stay and the call succeeds.
  if (text == nullptr) return true;
  const std::string_view all(text);
  bool kind_given = false, check_given = false, network_given = false;
  // The last piece sets start to size + 1, which ends the loop. With "kind=node," (10 characters)
  // the second pass starts at 10, finds an empty piece, skips it and leaves start at 11, so a
  // trailing comma is harmless.
  for (size_t start = 0; start <= all.size();) {
    size_t end = all.find(',', start);
    if (end == std::string_view::npos) end = all.size();
    const std::string_view piece = trimmed(all.substr(start, end - start));
    start = end + 1;
    if (piece.empty()) continue;
    // Splits at the first '='. Without one, find gives npos, the whole piece becomes the key and
    // the value is empty, which each of the three keys refuses below.
    const size_t eq = piece.find('=');
    const std::string key(trimmed(piece.substr(0, eq)));
    const std::string value(eq == std::string_view::npos ? "" : trimmed(piece.substr(eq + 1)));
    // Points at the flag of the key found, so one lookup serves both refusals: nullptr is an
    // unknown key, a flag already set is a repeated one.
    bool* given = key == "kind"      ? &kind_given
                  : key == "check"   ? &check_given
                  : key == "network" ? &network_given
                                     : nullptr;
    if (given == nullptr) {
      *reason = "unknown option \"" + key + "\" (known: kind, check, network)";
      return false;
    }
    if (*given) {
      *reason = "option " + key + " given twice";
      return false;
    }
    *given = true;
    if (key == "kind") {
      if (value != "all" && value != "node" && value != "serial") {
        *reason = "option kind=" + value + ": give one of all, node, serial";
        return false;
      }
      // Each kind switches off the other one; "all" leaves both true.
      out->nodes = value != "serial";
      out->serial = value != "node";
    } else if (key == "network") {
      char* rest = nullptr;
      // strtol would read an empty value as 0, so that case becomes -1 and is refused, with rest
      // still null. For "500x" rest stops at the 'x' and the value is refused; a number too large
      // for long comes back as LONG_MAX, above the limit.
      const long ms = value.empty() ? -1 : std::strtol(value.c_str(), &rest, 10);
      if (ms < 0 || ms > kMostNetworkMs || (rest != nullptr && *rest != '\0')) {
        *reason = "option network=" + value + ": give the browse time in ms, 0 to " +
                  std::to_string(kMostNetworkMs);
        return false;
      }
      out->network_ms = static_cast<int>(ms);
    } else {
      if (value != "0" && value != "1") {
        *reason = "option check=" + value + ": give 1 or 0";
        return false;
      }
      out->check = value == "1";
    }
  }
  return true;
}

// The mask keeps the id to 16 bits, so four digits and the terminator always fit the buffer: 0x4b8
// gives "04b8".
std::string hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04x", v & 0xFFFFu);
  return buf;
}

// Empty for a device that is not USB. The form is the one resolve_usb_target parses, so a listed
// usb_target can be given back as a target; the serial is added only when the device has one.
std::string usb_target_of(const platform::Device& d) {
  if (!d.usb) return "";
  std::string t = "usb:" + hex4(d.vendor_id) + ":" + hex4(d.product_id);
  if (!d.usb_serial.empty()) t += ":" + d.usb_serial;
  return t;
}

// device_id_of compares whole strings built here with the target it was given, so a change of
// prefix has to be made there too.
std::string target_of(const platform::Device& d) {
  return (d.kind == platform::Device::Kind::kNode ? "file:" : "serial:") + d.path;
}

// "EPSON TM-T20II (04b8:0e28, serial X)".
std::string usb_words(const platform::Device& d) {
  std::string name = d.manufacturer;
  if (!d.product.empty()) name += (name.empty() ? "" : " ") + d.product;
  std::string ids = hex4(d.vendor_id) + ":" + hex4(d.product_id);
  if (!d.usb_serial.empty()) ids += ", serial " + d.usb_serial;
  // With neither maker nor product known, the ids stand alone without parentheses.
  return name.empty() ? ids : name + " (" + ids + ")";
}

std::string description_of(const platform::Device& d) {
  if (d.kind == platform::Device::Kind::kNode) {
    return d.usb ? "USB printer " + usb_words(d) + " on " + d.path : "Printer node " + d.path;
  }
  return d.usb ? "Serial port " + d.path + " (USB " + usb_words(d) + ")" : "Serial port " + d.path;
}

// Copies `s` into the field, cut at a UTF-8 character's start when it is too
// long. False when it did not fit whole.
template <size_t N>
bool put(char (&field)[N], const std::string& s) {
  // n < N, not <=, because the terminator needs the last place.
  size_t n = s.size();
  const bool whole = n < N;
  if (!whole) {
    // s[n] is the first byte dropped. While it is a continuation byte (10xxxxxx) the cut would
    // split a character, so it moves back. With N = 4 and "ab" followed by a two-byte character, n
    // goes from 3 to 2 and the field holds "ab".
    n = N - 1;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(field, s.data(), n);
  field[n] = '\0';
  return whole;
}

// Takes one to four hexadecimal digits without a 0x prefix, so the value stays within 16 bits.
// *out is written only on success.
bool parse_hex_id(std::string_view s, unsigned* out) {
  if (s.empty() || s.size() > 4) return false;
  unsigned v = 0;
  for (char c : s) {
    // The cast matters: tolower is undefined for a negative char other than EOF.
    const int lower = std::tolower(static_cast<unsigned char>(c));
    if (std::isdigit(lower)) {
      v = v * 16 + static_cast<unsigned>(lower - '0');
    } else if (lower >= 'a' && lower <= 'f') {
      v = v * 16 + static_cast<unsigned>(lower - 'a' + 10);
    } else {
      return false;
    }
  }
  *out = v;
  return true;
}

// Each printer once, by its address: a raw (port 9100) announcement before an
// LPD one, and the same address announced twice (on two interfaces) once;
// in order of name.
std::vector<platform::NetworkPrinter> network_entries(std::vector<platform::NetworkPrinter> all) {
  // Raw announcements must come first here, since the loop below keeps the first entry it meets
  // for each address.
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
    const bool ra = a.type == "_pdl-datastream._tcp", rb = b.type == "_pdl-datastream._tcp";
    return ra != rb ? ra : a.name < b.name;
  });
  std::vector<platform::NetworkPrinter> out;
  for (const platform::NetworkPrinter& n : all) {
    bool seen = false;
    for (const platform::NetworkPrinter& o : out) seen = seen || o.address == n.address;
    if (!seen) out.push_back(n);
  }
  // The first sort grouped by type; this one gives the order by name over both types. Being
  // stable, it leaves equal names in the order they had.
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.name < b.name; });
  return out;
}

// Returns how many devices there are, not how many were written: with five found and cap 2, out[0]
// and out[1] are filled and the result is 5. A NULL out with cap 0 therefore just counts.
int list_devices(qm_device* out, int cap, const char* options) {
  if (cap < 0 || (out == nullptr && cap > 0)) {
    return open_failure("qm_list_devices: cap " + std::to_string(cap) +
                            (cap < 0 ? " is negative" : " places given, but out is NULL"),
                        QM_EINVAL);
  }
  ListSettings s;
  std::string reason;
  if (!parse_list_options(options, &s, &reason)) return open_failure(reason, QM_EINVAL);
  const std::vector<platform::Device> all = platform::list_devices(s.check);
  std::vector<platform::NetworkPrinter> network;
  // kind=node or kind=serial: that kind alone, no network printers.
  if (s.nodes && s.serial && s.network_ms > 0 &&
      !platform::browse_network(s.network_ms, &network)) {
    return open_failure(platform::failure_text(), QM_EOPEN);
  }
  int count = 0;
  for (const platform::Device& d : all) {
    const bool node = d.kind == platform::Device::Kind::kNode;
    if (node ? !s.nodes : !s.serial) continue;
    // Value-initialised, so a field not set below is zero or an empty string rather than stack
    // contents.
    qm_device entry{};
    // A path too long for the target is no target to open: left out.
    if (!put(entry.target, target_of(d))) continue;
    // Entries beyond cap are still counted, but no longer built or stored.
    if (count < cap) {
      put(entry.path, d.path);
      put(entry.usb_target, usb_target_of(d));
      put(entry.kind, node ? "node" : "serial");
      put(entry.description, description_of(d));
      entry.vendor_id = d.vendor_id;
      entry.product_id = d.product_id;
      put(entry.serial, d.usb_serial);
      put(entry.manufacturer, d.manufacturer);
      put(entry.product, d.product);
      // Three states: -1 when the device was not checked, otherwise 1 or 0 for whether it can be
      // opened.
      entry.can_open = !d.checked ? -1 : d.can_open ? 1 : 0;
      put(entry.reason, d.why);
      out[count] = entry;
    }
    // Stops at the largest int, where one more increment would overflow.
    if (count == 0x7FFFFFFF) break;
    ++count;
  }
  for (const platform::NetworkPrinter& n : network_entries(network)) {
    // The USB fields stay empty and the ids zero for a network printer.
    qm_device entry{};
    const bool raw = n.type == "_pdl-datastream._tcp";
    // An LPD printer takes raw jobs on port 9100, where ESC/POS printers
    // listen: its target is that port.
    const std::string where = raw ? n.address + ":" + std::to_string(n.port) : n.address;
    if (!put(entry.target, "tcp:" + where)) continue;
    if (count < cap) {
      put(entry.path, where);
      put(entry.kind, "network");
      const std::string name =
          n.name + (n.model.empty() || n.model == n.name ? "" : " (" + n.model + ")");
      put(entry.description, raw ? "Network printer " + name + " at " + where
                                 : "Network printer " + name + " at " + n.address +
                                       ", announced for LPD (port " + std::to_string(n.port) +
                                       "): raw printing on port 9100");
      put(entry.product, n.model);
      // No connection is tried here, so whether it opens is unknown.
      entry.can_open = -1;
      out[count] = entry;
    }
    if (count == 0x7FFFFFFF) break;
    ++count;
  }
  return count;
}

}  // namespace

int resolve_usb_target(const char* target, std::string* resolved, std::string* reason) {
  resolved->clear();
  // QM_OK with an empty *resolved means there was nothing to resolve, which covers NULL and the
  // other target kinds.
  if (target == nullptr || std::strncmp(target, "usb:", 4) != 0) return QM_OK;
  try {
    const std::string_view rest(target + 4);
    const size_t c1 = rest.find(':');
    // Everything after the second colon is the serial, so a serial may itself contain colons.
    const size_t c2 = c1 == std::string_view::npos ? c1 : rest.find(':', c1 + 1);
    unsigned vendor = 0, product = 0;
    const std::string_view serial =
        c2 == std::string_view::npos ? std::string_view() : rest.substr(c2 + 1);
    // The missing-colon test comes first because the later substr calls rely on c1. For
    // "04b8:0202:X" c1 is 4 and c2 is 9, so the product id is the 4 characters from 5. A trailing
    // colon with no serial is refused rather than matching every serial.
    if (c1 == std::string_view::npos || !parse_hex_id(rest.substr(0, c1), &vendor) ||
        !parse_hex_id(rest.substr(c1 + 1, c2 == std::string_view::npos ? c2 : c2 - c1 - 1),
                      &product) ||
        (c2 != std::string_view::npos && serial.empty())) {
      *reason = "target " + std::string(target) +
                ": give usb:VENDOR:PRODUCT[:SERIAL] with hexadecimal ids (usb:04b8:0202)";
      return QM_EINVAL;
    }
    // Must outlive nodes and ports, which hold pointers into it.
    const std::vector<platform::Device> all = platform::list_devices(false);
    std::vector<const platform::Device*> nodes, ports;
    std::string present;
    for (const platform::Device& d : all) {
      if (!d.usb) continue;
      // Collected before the id filter, so that the reason for finding nothing can name what is
      // plugged in.
      present += (present.empty() ? "" : ", ") + usb_target_of(d) + " on " + d.path;
      if (d.vendor_id != vendor || d.product_id != product) continue;
      // An omitted serial matches any device with these ids; a given one must match exactly, case
      // included.
      if (!serial.empty() && d.usb_serial != serial) continue;
      (d.kind == platform::Device::Kind::kNode ? nodes : ports).push_back(&d);
    }
    // A printer with a printer-class node and a serial interface both is
    // meant by its node.
    const std::vector<const platform::Device*>& found = nodes.empty() ? ports : nodes;
    if (found.empty()) {
      *reason = std::string(target) + ": no USB device " + hex4(vendor) + ":" + hex4(product) +
                (serial.empty() ? "" : " with serial " + std::string(serial)) + " is plugged in (" +
                (present.empty() ? "no USB printer or serial device is" : "present: " + present) +
                ")";
      return QM_EOPEN;
    }
    if (found.size() > 1) {
      std::string list;
      // Turns false as soon as two matches share a serial, two empty ones included, because asking
      // for the serial would then not help.
      bool told_apart = true;
      for (const platform::Device* d : found) {
        list += (list.empty() ? "" : ", ") + usb_target_of(*d) + " on " + d->path;
        for (const platform::Device* e : found) {
          if (e != d && e->usb_serial == d->usb_serial) told_apart = false;
        }
      }
      *reason = std::string(target) + ": " + std::to_string(found.size()) + " devices match (" +
                list + "); " +
                (told_apart ? "give the serial number of the one meant"
                            : "their serial numbers do not tell them apart: give the file: or "
                              "serial: target of the one meant");
      return QM_EINVAL;
    }
    *resolved = target_of(*found.front());
    return QM_OK;
  } catch (const std::bad_alloc&) {
    *reason = "out of memory";
    return QM_ENOMEM;
  }
}

namespace {

// The device ID of the node a file: or usb: target names (see qm_device_id).
int device_id_of(const char* target, char* out, size_t cap) {
  if (target == nullptr) return open_failure("qm_device_id: no target (NULL)", QM_EINVAL);
  if (cap > 0 && out == nullptr) {
    return open_failure("qm_device_id: " + std::to_string(cap) + " places given, but out is NULL",
                        QM_EINVAL);
  }
  std::string node, reason;
  if (std::strncmp(target, "usb:", 4) == 0) {
    // The node may come back as a serial: target when the device has only a serial interface. No
    // node matches that below, so the ID stays empty.
    if (const int code = resolve_usb_target(target, &node, &reason); code != QM_OK) {
      return open_failure(reason, code);
    }
  } else if (std::strncmp(target, "file:", 5) == 0) {
    node = target;
  } else {
    return open_failure("qm_device_id: target " + std::string(target) +
                            ": give a printer node's file: target or a usb: target",
                        QM_EINVAL);
  }
  // Stays empty when no listed node has this target; the call then returns 0, not an error.
  std::string id;
  for (const platform::Device& d : platform::list_devices(false)) {
    if (d.kind == platform::Device::Kind::kNode && target_of(d) == node) id = d.device_id;
  }
  if (cap > 0) {
    // Room is kept for the terminator. The return value is the full length, so a result of cap or
    // more tells the caller the ID was cut: 100 bytes into cap 64 stores 63 and returns 100.
    const size_t n = std::min(id.size(), cap - 1);
    std::memcpy(out, id.data(), n);
    out[n] = '\0';
  }
  return static_cast<int>(id.size());
}

}  // namespace

}  // namespace quillmar

using namespace quillmar;

extern "C" {

// There is no printer object here, so call() with its lock and error text does not apply. Running
// out of memory is turned into a result code before it can cross the C interface.
QM_API int qm_list_devices(qm_device* out, int cap, const char* options) {
  int result;
  try {
    result = list_devices(out, cap, options);
  } catch (const std::bad_alloc&) {
    result = open_failure("out of memory", QM_ENOMEM);
  }
  // The trace line is written after the work, when the result is known, and so covers the failures
  // too.
  if (trace::maybe_on() && trace::begin("qm_list_devices")) {
    trace::arg(options);
    trace::end(result);
  }
  return result;
}

QM_API int qm_device_id(const char* target, char* out, size_t cap) {
  int result;
  try {
    result = device_id_of(target, out, cap);
  } catch (const std::bad_alloc&) {
    result = open_failure("out of memory", QM_ENOMEM);
  }
  if (trace::maybe_on() && trace::begin("qm_device_id")) {
    trace::arg(target);
    trace::end(result);
  }
  return result;
}

}  // extern "C"
