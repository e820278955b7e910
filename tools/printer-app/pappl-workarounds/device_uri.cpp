// PAPPL 1.3.1 parses a device URI with CUPS's httpSeparateURI, which takes
// no query straight after a port: Create-Printer (`add -v
// "socket://HOST:9100?model=NAME"`) refused it as "Unsupported
// smi55357-device-uri uri value.", and papplDeviceOpen could not open it,
// though this application's devices take model=, profile= and timeout=
// (and serial:'s baud= and flow=). It took any option it did not know
// ("serial:/dev/ttyS0?parity=odd") and any value ("?model=NOPE"), whose
// printer then failed at every job, and said no reason for a URI it
// refused.
//
// This program's own papplDeviceIsSupported, papplDeviceOpen and
// papplClientRespondIPPUnsupported (PAPPL 1.3.1 exports them and calls them
// through its PLT) check a URI of these schemes as the printer object reads
// it (qm_target_of_uri, its options as qm_open takes them), hand PAPPL's
// own the same URI with a "/" before the query
// ("socket://HOST:9100/?model=NAME", which the device reads the same), and
// answer a device URI refused with the reason.
//
// Shown by tests/printer-app/test_models.py
// (test_a_device_uris_model_is_taken_after_a_port,
// test_a_device_uri_with_a_bad_option_is_refused_with_the_reason).
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <pappl/pappl.h>

#include "device_link.h"
#include "quillmar_printer.h"

namespace {

// A socket:// URI with a query straight after its host or port, given a
// "/" before the query; any other URI as it is.
std::string parsable(const char* uri) {
  const std::string s = uri ? uri : "";
  if (s.compare(0, 9, "socket://") != 0) return s;
  const size_t query = s.find('?');
  if (query == std::string::npos || s.find('/', 9) < query) return s;
  return s.substr(0, query) + "/" + s.substr(query);
}

// The path of a file: URI, without its query.
std::string file_path(const std::string& uri) {
  const size_t query = uri.find('?');
  std::string path = uri.substr(5, query == std::string::npos ? query : query - 5);
  if (path.rfind("///", 0) == 0) path = path.substr(2);
  return path;
}

// Why qm_open would refuse a serial line's option (baud=, flow=) with
// `value`, checked against its row of qm_open's option table; empty when
// it takes it.
std::string line_option_refusal(const std::string& key, const std::string& value) {
  qm_option_info o{};
  for (int i = 0; qm_option_at("qm_open", i, &o) == QM_OK; ++i) {
    if (key != o.key) continue;
    if (o.kind == QM_OPTION_INTEGER) {
      char* end = nullptr;
      const long n = std::strtol(value.c_str(), &end, 10);
      if (!value.empty() && !*end && n >= o.lo && n <= o.hi) return "";
      return "option " + key + "=" + value + ": give a whole number from " + std::to_string(o.lo) +
             " to " + std::to_string(o.hi);
    }
    // A word option: "none|rtscts|xonxoff" read as "none, rtscts or xonxoff".
    std::vector<std::string> words;
    std::stringstream in(o.words);
    for (std::string w; std::getline(in, w, '|');) words.push_back(w);
    for (const std::string& w : words) {
      if (w == value) return "";
    }
    std::string list;
    for (size_t k = 0; k < words.size(); ++k) {
      if (k > 0) list += k + 1 == words.size() ? " or " : ", ";
      list += words[k];
    }
    return "option " + key + "=" + value + ": give " + list;
  }
  return "";
}

// Why the printer object would refuse the options of a device URI
// ("model=NOPE", "profile=9", "baud=fast"); empty when it takes them.
// Checked without a connection: the options but baud= and flow= on a
// memory: target, and those two against their rows of the option table.
std::string bad_option(const std::string& options) {
  std::stringstream in(options);
  std::string pair, rest;
  while (std::getline(in, pair, ',')) {
    const size_t eq = pair.find('=');
    const std::string key = pair.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : pair.substr(eq + 1);
    if (key == "baud" || key == "flow") {
      if (std::string why = line_option_refusal(key, value); !why.empty()) return why;
    } else {
      if (!rest.empty()) rest += ',';
      rest += pair;
    }
  }
  qm_printer* p = nullptr;
  if (qm_open(&p, "memory:", rest.c_str()) != 0) return qm_error(nullptr);
  qm_close(p);
  return "";
}

// Why PAPPL, or this application, does not take `uri`; empty when it is
// taken or none of ours.
std::string refusal(const char* uri) {
  if (!uri || !qpa::is_qm_uri(uri)) return "";
  std::string target, options, error;
  // A USB printer may be added before it is plugged in: its URI is checked
  // as written, and the printer looked for at each job.
  qpa::UsbUri usb;
  if (std::strncmp(uri, "usb:", 4) == 0 ? !qpa::parse_usb_uri(uri, &usb, &options, &error)
                                        : !qpa::qm_target_of_uri(uri, &target, &options, &error)) {
    return error;
  }
  if (const std::string why = bad_option(options); !why.empty()) {
    return std::string(uri) + ": " + why;
  }
  if (std::strncmp(uri, "file:", 5) == 0) {
    const std::string path = file_path(uri);
    if (::access(path.c_str(), W_OK) != 0) {
      return std::string(uri) + ": cannot be written (" + std::strerror(errno) + ")";
    }
  }
  return "";
}

}  // namespace

extern "C" bool papplDeviceIsSupported(const char* uri) {
  using Fn = bool (*)(const char*);
  static const Fn pappl = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "papplDeviceIsSupported"));
  if (!pappl || !uri) return false;
  if (qpa::is_qm_uri(uri) && !refusal(uri).empty()) return false;
  return pappl(parsable(uri).c_str());
}

extern "C" pappl_device_t* papplDeviceOpen(const char* device_uri, const char* name,
                                           pappl_deverror_cb_t err_cb, void* err_data) {
  using Fn = pappl_device_t* (*)(const char*, const char*, pappl_deverror_cb_t, void*);
  static const Fn pappl = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "papplDeviceOpen"));
  if (!pappl) return nullptr;
  if (!device_uri) return pappl(device_uri, name, err_cb, err_data);
  return pappl(parsable(device_uri).c_str(), name, err_cb, err_data);
}

extern "C" void papplClientRespondIPPUnsupported(pappl_client_t* client, ipp_attribute_t* attr) {
  using Fn = void (*)(pappl_client_t*, ipp_attribute_t*);
  static const Fn pappl =
      reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "papplClientRespondIPPUnsupported"));
  const char* name = attr ? ippGetName(attr) : nullptr;
  const std::string why = name && std::strcmp(name, "smi55357-device-uri") == 0
                              ? refusal(ippGetString(attr, 0, nullptr))
                              : std::string();
  if (why.empty()) {
    if (pappl) pappl(client, attr);
    return;
  }
  // As PAPPL answers it (the attribute in the unsupported-attributes
  // group), with the reason for the message.
  papplClientRespondIPP(client, IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES, "Bad device URI %s",
                        why.c_str());
  ipp_t* response = papplClientGetResponse(client);
  ipp_attribute_t* copy = ippCopyAttribute(response, attr, 0);
  ippSetGroupTag(response, &copy, IPP_TAG_UNSUPPORTED_GROUP);
}
