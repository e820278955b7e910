#include "device_link.h"

#include <cstring>
#include <sstream>

#include "convert.h"

namespace qpa {

namespace {
const uint8_t kStatusQuery[] = {0x10, 0x04, 0x01, 0x10, 0x04, 0x02, 0x10, 0x04, 0x04};

bool is_scheme(const char* uri, const char* scheme) {
  const size_t n = std::strlen(scheme);
  return uri && std::strncmp(uri, scheme, n) == 0 && uri[n] == ':';
}

QmDevice* qm_device(pappl_printer_t* printer, pappl_device_t* device) {
  if (!is_qm_uri(papplPrinterGetDeviceURI(printer))) return nullptr;
  return static_cast<QmDevice*>(papplDeviceGetData(device));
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

bool is_qm_uri(const char* uri) { return is_scheme(uri, "serial") || is_scheme(uri, "file"); }

bool qm_target_of_uri(const std::string& uri, std::string* target, std::string* options,
                      std::string* error) {
  if (!is_qm_uri(uri.c_str())) {
    *error = uri + ": not a serial: or file: device";
    return false;
  }
  const size_t colon = uri.find(':');
  const size_t query = uri.find('?');
  std::string path = uri.substr(colon + 1, query == std::string::npos ? query : query - colon - 1);
  // file:///dev/usb/lp0 is the same node as file:/dev/usb/lp0.
  if (path.rfind("///", 0) == 0) path = path.substr(2);
  if (path.empty() || path[0] != '/') {
    *error = uri + ": the device needs an absolute path";
    return false;
  }
  *target = uri.substr(0, colon + 1) + path;
  options->clear();
  if (query == std::string::npos) return true;
  std::stringstream in(uri.substr(query + 1));
  std::string pair;
  while (std::getline(in, pair, '&')) {
    const std::string key = pair.substr(0, pair.find('='));
    if (key != "baud" && key != "flow" && key != "model" && key != "profile" && key != "timeout") {
      *error = uri + ": unknown option \"" + key + "\" (baud, flow, model, profile, timeout)";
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

unsigned qm_device_reasons(qm_printer* p) {
  qm_state s{};
  if (qm_status(p, &s) != 0) return kReasonOffline;
  unsigned r = 0;
  if (s.cover_open == 1) r |= kReasonCoverOpen;
  if (s.paper_out == 1) r |= kReasonMediaEmpty;
  if (s.error == 1) r |= kReasonOther;
  if (s.paper_near_end == 1 && !(r & kReasonMediaEmpty)) r |= kReasonMediaLow;
  if (s.online == 0 && !(r & (kReasonCoverOpen | kReasonMediaEmpty | kReasonOther))) {
    r |= kReasonOffline;
  }
  return r;
}

unsigned device_reasons(pappl_printer_t* printer, pappl_device_t* device) {
  if (QmDevice* d = qm_device(printer, device)) return qm_device_reasons(d->printer);
  if (papplDeviceWrite(device, kStatusQuery, sizeof kStatusQuery) !=
      static_cast<ssize_t>(sizeof kStatusQuery)) {
    return kReasonOffline;
  }
  papplDeviceFlush(device);
  uint8_t replies[3];
  const int got = read_replies(device, replies, 3);
  return reasons_from_status(replies, got);
}

int send_job(pappl_printer_t* printer, pappl_device_t* device, const uint8_t* bytes, size_t n,
             std::string* error, bool* sent_any) {
  *sent_any = false;
  if (QmDevice* d = qm_device(printer, device)) {
    qm_printer* p = d->printer;
    int rc = qm_begin(p);
    if (rc == 0) rc = qm_raw(p, bytes, n);
    if (rc != 0) {
      *error = qm_error(p);
      qm_abort(p);
      return rc;
    }
    rc = qm_end(p, 1);
    // The printer holds every byte and prints them once it can again (paper
    // loaded, cover shut); its state reaches IPP through the status polls.
    if (rc == QM_ENOTREADY) rc = 0;
    if (rc != 0) {
      *error = qm_error(p);
      *sent_any = true;
    }
    return rc;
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
