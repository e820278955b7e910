#include "device_link.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <sstream>

#include "convert.h"

namespace qpa {

namespace {
// Three queries of three bytes, each answered by one byte. The first three bytes are a whole query
// by themselves, which send_job relies on.
const uint8_t kStatusQuery[] = {0x10, 0x04, 0x01, 0x10, 0x04, 0x02, 0x10, 0x04, 0x04};

bool is_scheme(const char* uri, const char* scheme) {
  const size_t n = std::strlen(scheme);
  return uri && std::strncmp(uri, scheme, n) == 0 && uri[n] == ':';
}

// Reads `n` bytes from a PAPPL device; fewer when it gives no more.
int read_replies(pappl_device_t* device, uint8_t* out, int n) {
  int got = 0;
  while (got < n) {
    // One read may return fewer bytes than asked for, so replies are gathered until all n are in
    // or a read gives nothing.
    const ssize_t r = papplDeviceRead(device, out + got, static_cast<size_t>(n - got));
    if (r <= 0) break;
    got += static_cast<int>(r);
  }
  return got;
}
}  // namespace

bool is_qm_uri(const char* uri) {
  return is_scheme(uri, "serial") || is_scheme(uri, "file") || is_scheme(uri, "socket") ||
         is_scheme(uri, "usb");
}

namespace {
std::mutex g_devices_mu;
std::set<const QmDevice*> g_devices;  // the devices open_device made, not yet closed
}  // namespace

void register_device(const QmDevice* d) {
  std::lock_guard<std::mutex> lock(g_devices_mu);
  g_devices.insert(d);
}

void unregister_device(const QmDevice* d) {
  std::lock_guard<std::mutex> lock(g_devices_mu);
  g_devices.erase(d);
}

QmDevice* qm_device_of(pappl_device_t* device) {
  if (!device) return nullptr;
  auto* d = static_cast<QmDevice*>(papplDeviceGetData(device));
  std::lock_guard<std::mutex> lock(g_devices_mu);
  return d && g_devices.count(d) ? d : nullptr;
}

bool QmDevice::usable(std::string* error) {
  if (printer) return true;
  std::string why;
  // A usb:// URI's printer is looked for at each opening: it may be on
  // another node since it was plugged in again, or plugged in only now.
  if (is_scheme(uri.c_str(), "usb") || target.empty()) {
    std::string t, o;
    if (!qm_target_of_uri(uri, &t, &o, &why)) {
      unresolved = is_scheme(uri.c_str(), "usb");
      if (error) *error = why;
      return false;
    }
    // The library's usb: target given as the URI: looked for the same way.
    if (uri.rfind("usb://", 0) != 0 && t.rfind("usb:", 0) == 0 &&
        qm_device_id(t.c_str(), nullptr, 0) < 0) {
      unresolved = true;
      if (error) *error = qm_error(nullptr);  // it names the target
      return false;
    }
    unresolved = false;
    target = t;
    options = o;
  }
  if (qm_open(&printer, target.c_str(), options.c_str()) == 0) return true;
  printer = nullptr;
  if (error) *error = qm_error(nullptr);
  return false;
}

bool device_missing(pappl_job_t* job, pappl_device_t* device, std::string* why) {
  QmDevice* d = qm_device_of(device);
  if (!d || d->usable(why) || !d->unresolved) return false;
  if (job) {
    papplPrinterSetReasons(papplJobGetPrinter(job), PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
  }
  return true;
}

void QmDevice::drop() {
  qm_close(printer);
  printer = nullptr;
}

namespace {
// socket://HOST[:PORT][/][?...] as the printer object's tcp:HOST:PORT; a
// numeric IPv6 address stays in brackets.
bool socket_target(const std::string& uri, size_t query, std::string* target, std::string* error) {
  std::string rest = uri.substr(9, query == std::string::npos ? query : query - 9);
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  std::string host, port = "9100";
  if (!rest.empty() && rest[0] == '[') {
    const size_t close = rest.find(']');
    if (close == std::string::npos) {
      *error = uri + ": an IPv6 address without its closing bracket";
      return false;
    }
    host = rest.substr(0, close + 1);
    rest = rest.substr(close + 1);
  } else {
    host = rest.substr(0, rest.find(':'));
    rest = rest.substr(host.size());
  }
  if (!rest.empty()) {
    if (rest[0] != ':' || rest.size() == 1 ||
        rest.find_first_not_of("0123456789", 1) != std::string::npos || rest.size() > 6) {
      *error = uri + ": the port is not a number";
      return false;
    }
    port = rest.substr(1);
  }
  if (host.empty() || host.find_first_of("/@,") != std::string::npos) {
    *error = uri + ": no host name";
    return false;
  }
  const long p = std::strtol(port.c_str(), nullptr, 10);
  if (p < 1 || p > 65535) {
    *error = uri + ": port " + port + " is out of range (1 to 65535)";
    return false;
  }
  *target = "tcp:" + host + ":" + port;
  return true;
}
}  // namespace

namespace {

bool same_words(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool any_of_names(const std::string& name, const std::vector<std::string>& names) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& n) { return !n.empty() && same_words(name, n); });
}

std::string trimmed(const std::string& s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// The value of a key of an IEEE 1284 device ID ("MFG:EPSON;MDL:TM-T20;"),
// keys matched without regard to case; "" when it has none.
std::string id_value(const std::string& id, const char* key) {
  std::stringstream in(id);
  std::string pair;
  while (std::getline(in, pair, ';')) {
    const size_t colon = pair.find(':');
    if (colon != std::string::npos && same_words(trimmed(pair.substr(0, colon)), key)) {
      return trimmed(pair.substr(colon + 1));
    }
  }
  return "";
}

std::string first_of(std::initializer_list<std::string> names, const char* otherwise) {
  for (const std::string& n : names) {
    if (!n.empty()) return n;
  }
  return otherwise;
}

// %XX decoded; false for a "%" without two hexadecimal digits.
bool percent_decoded(const std::string& in, std::string* out) {
  out->clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      *out += in[i];
      continue;
    }
    if (i + 2 >= in.size() || !std::isxdigit(static_cast<unsigned char>(in[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(in[i + 2]))) {
      return false;
    }
    *out += static_cast<char>(std::stoi(in.substr(i + 1, 2), nullptr, 16));
    i += 2;
  }
  return true;
}

// PAPPL's serial number for a USB printer that reports none: its
// configuration and interface, "0.0".
bool is_conf_iface(const std::string& s) {
  const size_t dot = s.find('.');
  return dot != std::string::npos && dot > 0 && dot + 1 < s.size() &&
         s.find_first_not_of("0123456789.") == std::string::npos &&
         s.find('.', dot + 1) == std::string::npos;
}

std::string printers_words(const std::vector<const UsbPrinter*>& list) {
  std::string s;
  for (const UsbPrinter* p : list) s += (s.empty() ? "" : "; ") + p->description;
  return s;
}

}  // namespace

UsbPrinter usb_printer_of(const qm_device& d, const std::string& device_id) {
  UsbPrinter p;
  p.target = d.target;
  p.usb_target = d.usb_target;
  p.description = d.description;
  p.device_id = device_id;
  const std::string mfg = id_value(device_id, "MFG"),
                    manufacturer = id_value(device_id, "MANUFACTURER");
  const std::string mdl = id_value(device_id, "MDL"), model = id_value(device_id, "MODEL");
  const std::string sn = id_value(device_id, "SN"), sern = id_value(device_id, "SERN"),
                    serialnumber = id_value(device_id, "SERIALNUMBER");
  p.make = first_of({manufacturer, mfg, d.manufacturer}, "Unknown");
  p.model = first_of({model, mdl, d.product}, "Unknown");
  p.serial = first_of({serialnumber, sern, sn, d.serial}, "");
  p.makes = {p.make, mfg, manufacturer, d.manufacturer};
  p.models = {p.model, mdl, model, d.product};
  p.serials = {sn, sern, serialnumber, d.serial};
  // PAPPL 1.3.1 named a printer whose device ID gives no maker or model
  // "Unknown".
  if (mfg.empty() && manufacturer.empty()) p.makes.emplace_back("Unknown");
  if (mdl.empty() && model.empty()) p.models.emplace_back("Unknown");
  return p;
}

std::string usb_uri_of(const UsbPrinter& p) {
  char uri[1024];
  const http_uri_status_t rc =
      p.serial.empty()
          ? httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "usb", nullptr, p.make.c_str(),
                             0, "/%s", p.model.c_str())
          : httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "usb", nullptr, p.make.c_str(),
                             0, "/%s?serial=%s", p.model.c_str(), p.serial.c_str());
  return rc >= HTTP_URI_STATUS_OK ? uri : "";
}

bool list_devices(const std::string& options, std::vector<qm_device>* out, std::string* error) {
  std::vector<qm_device>& list = *out;
  list.clear();
  int n = 0;
  // The list may grow between the count and the fill: asked again then.
  for (int attempt = 0; attempt < 4; ++attempt) {
    list.resize(static_cast<size_t>(n));
    n = qm_list_devices(list.data(), n, options.c_str());
    if (n < 0) {
      *error = qm_error(nullptr);
      list.clear();
      return false;
    }
    if (static_cast<size_t>(n) <= list.size()) break;
  }
  list.resize(std::min(list.size(), static_cast<size_t>(n)));
  return true;
}

bool usb_printers_present(bool check, std::vector<UsbPrinter>* out, std::vector<qm_device>* nodes,
                          std::string* error) {
  std::vector<qm_device> list;
  if (!list_devices(std::string("kind=node,check=") + (check ? "1" : "0"), &list, error)) {
    return false;
  }
  out->clear();
  for (const qm_device& d : list) {
    if (d.usb_target[0] == '\0') continue;
    char id[1024] = "";
    if (qm_device_id(d.target, id, sizeof id) < 0) id[0] = '\0';
    out->push_back(usb_printer_of(d, id));
  }
  if (nodes) *nodes = std::move(list);
  return true;
}

namespace {

// The options a device URI's query may give, by kind of device: every
// device takes the printer object's own; a serial line or node its line's
// as well; a usb:// URI the serial number that names its printer.
const std::vector<std::string> kDeviceOptions = {"model", "profile", "timeout"};
const std::vector<std::string> kLineOptions = {"baud", "flow", "model", "profile", "timeout"};
const std::vector<std::string> kUsbNameOptions = {"serial", "model", "profile", "timeout"};

// A device URI's query ("model=X&timeout=5000", from `query`, npos for none)
// as qm_open's options ("model=X,timeout=5000"), each key one of `taken`;
// a serial= (where taken) goes, decoded, to *serial instead. False with the
// reason for a key not taken, a comma in a value or an empty serial number.
bool query_options(const std::string& uri, size_t query, const std::vector<std::string>& taken,
                   std::string* options, std::string* serial, std::string* error) {
  options->clear();
  if (query == std::string::npos) return true;
  std::stringstream in(uri.substr(query + 1));
  std::string pair;
  while (std::getline(in, pair, '&')) {
    const std::string key = pair.substr(0, pair.find('='));
    if (std::find(taken.begin(), taken.end(), key) == taken.end()) {
      std::string list;
      for (const std::string& k : taken) {
        if (!list.empty()) list += ", ";
        list += k;
      }
      *error = uri + ": unknown option \"" + key + "\" (" + list + ")";
      return false;
    }
    if (key == "serial" && serial) {
      const std::string value = pair.size() > key.size() ? pair.substr(key.size() + 1) : "";
      if (!percent_decoded(value, serial) || serial->empty()) {
        *error = uri + ": a bad serial number \"" + value + "\"";
        return false;
      }
      continue;
    }
    if (pair.find(',') != std::string::npos) {
      *error = uri + ": a comma in \"" + pair + "\"";
      return false;
    }
    if (!options->empty()) *options += ',';
    *options += pair;
  }
  return true;
}

}  // namespace

bool parse_usb_uri(const std::string& uri, UsbUri* out, std::string* options, std::string* error) {
  const size_t query = uri.find('?');
  const std::string base = uri.substr(0, query);
  std::string serial;
  *out = UsbUri{};
  const bool names = base.rfind("usb://", 0) == 0;
  if (!query_options(uri, query, names ? kUsbNameOptions : kDeviceOptions, options, &serial,
                     error)) {
    return false;
  }
  if (base.rfind("usb://", 0) != 0) {
    // The library's usb:VENDOR:PRODUCT[:SERIAL], which qm_open finds.
    if (base.size() <= 4 || base[4] == '/') {
      *error = uri + ": a USB printer is usb://MAKE/MODEL?serial=SERIAL or usb:VENDOR:PRODUCT";
      return false;
    }
    out->target = base;
    return true;
  }
  const std::string rest = base.substr(6);
  const size_t slash = rest.find('/');
  if (slash == std::string::npos || !percent_decoded(rest.substr(0, slash), &out->make) ||
      !percent_decoded(rest.substr(slash + 1), &out->model) || out->make.empty() ||
      out->model.empty()) {
    *error = uri + ": a USB printer is usb://MAKE/MODEL?serial=SERIAL";
    return false;
  }
  out->serial = serial;
  return true;
}

bool usb_target_of_uri(const std::string& uri, const std::vector<UsbPrinter>& present,
                       std::string* target, std::string* options, std::string* error) {
  UsbUri u;
  if (!parse_usb_uri(uri, &u, options, error)) return false;
  if (!u.target.empty()) {
    *target = u.target;
    return true;
  }
  const std::string &make = u.make, &model = u.model, &serial = u.serial;
  std::vector<const UsbPrinter*> found;
  for (const UsbPrinter& p : present) {
    const bool no_serial = std::all_of(p.serials.begin(), p.serials.end(),
                                       [](const std::string& s) { return s.empty(); });
    if (any_of_names(make, p.makes) && any_of_names(model, p.models) &&
        (serial.empty() || any_of_names(serial, p.serials) ||
         (no_serial && is_conf_iface(serial)))) {
      found.push_back(&p);
    }
  }
  const std::string named = make + " " + model + (serial.empty() ? "" : " with serial " + serial);
  if (found.empty()) {
    std::vector<const UsbPrinter*> all;
    for (const UsbPrinter& p : present) all.push_back(&p);
    *error = uri + ": no USB printer " + named + " is plugged in (" +
             (all.empty() ? "no USB printer is" : "present: " + printers_words(all)) + ")";
    return false;
  }
  if (found.size() > 1) {
    bool told_apart = true;
    for (const UsbPrinter* p : found) {
      for (const UsbPrinter* q : found) {
        if (p != q && same_words(p->serial, q->serial)) told_apart = false;
      }
    }
    *error = uri + ": " + std::to_string(found.size()) + " USB printers match (" +
             printers_words(found) + "): " +
             (told_apart ? "give the serial number of the one meant (?serial=)"
                         : "their serial numbers do not tell them apart: give the file: URI of "
                           "the one meant");
    return false;
  }
  // Its USB identity finds it again on another node, unless another node
  // has the same one.
  const UsbPrinter& p = *found.front();
  const auto alike = std::count_if(present.begin(), present.end(), [&](const UsbPrinter& q) {
    return q.usb_target == p.usb_target;
  });
  *target = alike == 1 ? p.usb_target : p.target;
  return true;
}

bool qm_target_of_uri(const std::string& uri, std::string* target, std::string* options,
                      std::string* error) {
  if (!is_qm_uri(uri.c_str())) {
    *error = uri + ": not a socket:, usb:, serial: or file: device";
    return false;
  }
  if (is_scheme(uri.c_str(), "usb")) {
    std::vector<UsbPrinter> present;
    if (uri.rfind("usb://", 0) == 0 && !usb_printers_present(false, &present, nullptr, error)) {
      *error = uri + ": the USB printers cannot be listed: " + *error;
      return false;
    }
    return usb_target_of_uri(uri, present, target, options, error);
  }
  const bool network = is_scheme(uri.c_str(), "socket");
  const size_t colon = uri.find(':');
  const size_t query = uri.find('?');
  if (network) {
    if (uri.compare(0, 9, "socket://") != 0) {
      *error = uri + ": a socket device is socket://HOST[:PORT]";
      return false;
    }
    if (!socket_target(uri, query, target, error)) return false;
  } else {
    std::string path =
        uri.substr(colon + 1, query == std::string::npos ? query : query - colon - 1);
    // file:///dev/usb/lp0 is the same node as file:/dev/usb/lp0.
    if (path.rfind("///", 0) == 0) path = path.substr(2);
    if (path.empty() || path[0] != '/') {
      *error = uri + ": the device needs an absolute path";
      return false;
    }
    *target = uri.substr(0, colon + 1) + path;
  }
  return query_options(uri, query, network ? kDeviceOptions : kLineOptions, options, nullptr,
                       error);
}

unsigned qm_device_reasons(QmDevice* d, bool* answered) {
  qm_state s{};
  if (answered) *answered = false;
  // A connection that failed (the printer closed it, a write that timed
  // out) is opened again: the next query or job gets a fresh one.
  if (!d->usable(nullptr)) return kReasonOffline;
  int rc = qm_status(d->printer, &s);
  if (rc == QM_ENOTOPEN) {
    d->drop();
    if (!d->usable(nullptr)) return kReasonOffline;
    rc = qm_status(d->printer, &s);
  }
  if (rc != 0) return kReasonOffline;
  if (answered) *answered = true;
  return qm_state_reasons(s);
}

unsigned device_reasons(pappl_printer_t*, pappl_device_t* device, bool* answered) {
  if (answered) *answered = false;
  if (QmDevice* d = qm_device_of(device)) return qm_device_reasons(d, answered);
  if (papplDeviceWrite(device, kStatusQuery, sizeof kStatusQuery) !=
      static_cast<ssize_t>(sizeof kStatusQuery)) {
    return kReasonOffline;
  }
  papplDeviceFlush(device);
  uint8_t replies[3];
  const int got = read_replies(device, replies, 3);
  if (answered) *answered = got == 3;
  return reasons_from_status(replies, got);
}

int send_job(pappl_job_t* job, pappl_device_t* device, const uint8_t* bytes, size_t n,
             std::string* error, bool* sent_any) {
  *sent_any = false;
  if (QmDevice* d = qm_device_of(device)) {
    if (!d->usable(error)) return QM_EOPEN;
    qm_printer* p = d->printer;
    // In pieces of kDeliveryPiece bytes, each one write with the printer
    // object's deadline, so that a printer that stops taking bytes fails
    // the job within one piece's deadline and a cancelled job stops between
    // pieces; the last piece goes as a job of the printer object, followed
    // by a status query whose answer confirms every byte before it. Nothing
    // comes between the pieces: a status query inside a command (a picture's
    // data) would be read as part of it.
    size_t off = 0;
    for (;;) {
      const size_t piece = std::min(kDeliveryPiece, n - off);
      const bool last = off + piece == n;
      int rc = last ? qm_begin(p) : 0;
      if (rc == 0) rc = qm_raw(p, bytes + off, piece);
      if (rc == 0 && last) rc = qm_end(p, 1);
      if (rc == QM_ENOREPLY && last && off > 0) {
        // The pieces before the last may still be on their way (the
        // system's buffers hold them): the printer answers once it has read
        // them. It is asked again for as long as they take at the slowest
        // a printer reads (8 KiB/s, twice over), as one write of the whole
        // job would have been waited for.
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(2000 + 2000 * off / 8192);
        while (rc == QM_ENOREPLY && std::chrono::steady_clock::now() < until) {
          if (job && papplJobIsCanceled(job)) {
            d->drop();
            *sent_any = true;
            *error = "cancelled while the printer took the job's " + std::to_string(n) + " bytes";
            return kDeliveryCanceled;
          }
          qm_state state{};
          rc = qm_status(p, &state);
        }
      }
      // A printer that answers it cannot print (paper out, cover open) holds
      // the job and prints it once it can again; its state reaches IPP
      // through the status polls.
      if (rc == QM_ENOTREADY) rc = 0;
      if (rc != 0) {
        *error = qm_error(p);
        if (last) qm_abort(p);
        if (off > 0) *error += " (after " + std::to_string(off) + " bytes had gone out)";
        *sent_any = true;
        d->drop();  // what the printer holds of the job is unknown: a fresh connection next
        return rc;
      }
      off += piece;
      if (last) break;
      if (job && papplJobIsCanceled(job)) {
        // The printer may be inside a command: the connection is closed so
        // that the next job starts on a fresh one.
        d->drop();
        *sent_any = true;
        *error = "cancelled after " + std::to_string(off) + " of the job's " + std::to_string(n) +
                 " bytes";
        return kDeliveryCanceled;
      }
    }
    return 0;
  }
  // A PAPPL device: the job in one go, then a status query whose answer
  // says every byte before it reached the printer.
  *sent_any = true;
  size_t off = 0;
  while (off < n) {
    const ssize_t w = papplDeviceWrite(device, bytes + off, n - off);
    if (w <= 0) {
      *error = "the printer took " + std::to_string(off) + " of the job's " + std::to_string(n) +
               " bytes";
      *sent_any = off > 0;
      return -1;
    }
    off += static_cast<size_t>(w);
  }
  if (papplDeviceWrite(device, kStatusQuery, 3) != 3) {
    *error = "the status query after the job could not be sent";
    return -1;
  }
  papplDeviceFlush(device);
  uint8_t reply;
  if (read_replies(device, &reply, 1) != 1) {
    *error = "the printer did not confirm the job (no answer to the status query after it)";
    return -1;
  }
  return 0;
}

}  // namespace qpa
