#include "device_link.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <sstream>

#include "convert.h"

namespace qpa {

namespace {
const uint8_t kStatusQuery[] = {0x10, 0x04, 0x01, 0x10, 0x04, 0x02, 0x10, 0x04, 0x04};

bool is_scheme(const char* uri, const char* scheme) {
  const size_t n = std::strlen(scheme);
  return uri && std::strncmp(uri, scheme, n) == 0 && uri[n] == ':';
}

// Reads `n` bytes from a PAPPL device; fewer when it gives no more.
int read_replies(pappl_device_t* device, uint8_t* out, int n) {
  int got = 0;
  while (got < n) {
    const ssize_t r = papplDeviceRead(device, out + got, static_cast<size_t>(n - got));
    if (r <= 0) break;
    got += static_cast<int>(r);
  }
  return got;
}
}  // namespace

bool is_qm_uri(const char* uri) {
  return is_scheme(uri, "serial") || is_scheme(uri, "file") || is_scheme(uri, "socket");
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
  if (qm_open(&printer, target.c_str(), options.c_str()) == 0) return true;
  printer = nullptr;
  if (error) *error = qm_error(nullptr);
  return false;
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

bool qm_target_of_uri(const std::string& uri, std::string* target, std::string* options,
                      std::string* error) {
  if (!is_qm_uri(uri.c_str())) {
    *error = uri + ": not a socket:, serial: or file: device";
    return false;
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
  options->clear();
  if (query == std::string::npos) return true;
  std::stringstream in(uri.substr(query + 1));
  std::string pair;
  while (std::getline(in, pair, '&')) {
    const std::string key = pair.substr(0, pair.find('='));
    const bool line_only = key == "baud" || key == "flow";
    if ((line_only && network) ||
        (!line_only && key != "model" && key != "profile" && key != "timeout")) {
      *error = uri + ": unknown option \"" + key + "\" (" +
               (network ? "model, profile, timeout" : "baud, flow, model, profile, timeout") + ")";
      return false;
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
