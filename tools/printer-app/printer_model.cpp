// The printer's model and what it makes of the driver: see printer_model.h.
#include "printer_model.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device_link.h"

namespace qpa {

namespace {

const std::vector<qm_model_facts>& models() {
  static const std::vector<qm_model_facts> all = [] {
    std::vector<qm_model_facts> v;
    qm_model_facts f{};
    for (int i = 0; qm_model_facts_at(i, &f) == QM_OK; ++i) v.push_back(f);
    return v;
  }();
  return all;
}

bool same(const std::string& a, const std::string& b) {
  return a.size() == b.size() && ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::string trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The value of option `key` in a device URI's query ("?model=X&timeout=5").
bool uri_option(const char* uri, const char* key, std::string* value) {
  const char* query = uri ? std::strchr(uri, '?') : nullptr;
  if (!query) return false;
  const std::string q = query + 1;
  const std::string k = std::string(key) + "=";
  for (size_t at = 0; at <= q.size();) {
    size_t end = q.find('&', at);
    if (end == std::string::npos) end = q.size();
    if (q.compare(at, k.size(), k) == 0) {
      *value = q.substr(at + k.size(), end - at - k.size());
      return true;
    }
    at = end + 1;
  }
  return false;
}

std::atomic<bool> g_loading{false};

}  // namespace

const qm_model_facts* database_model(const std::string& name) {
  for (const qm_model_facts& m : models()) {
    if (same(name, m.name)) return &m;
  }
  return nullptr;
}

const qm_model_facts* model_of_make_and_model(const char* make_and_model) {
  if (!make_and_model) return nullptr;
  for (const qm_model_facts& m : models()) {
    if (same(make_and_model, std::string(m.vendor) + " " + m.name)) return &m;
  }
  return nullptr;
}

const qm_model_facts* model_of_device_id(const char* device_id) {
  if (!device_id) return nullptr;
  std::string maker, model;
  const std::string id = device_id;
  for (size_t at = 0; at < id.size();) {
    size_t end = id.find(';', at);
    if (end == std::string::npos) end = id.size();
    const std::string pair = id.substr(at, end - at);
    const size_t colon = pair.find(':');
    if (colon != std::string::npos) {
      const std::string key = trimmed(pair.substr(0, colon));
      const std::string value = trimmed(pair.substr(colon + 1));
      if (same(key, "MFG") || same(key, "MANUFACTURER")) maker = value;
      if (same(key, "MDL") || same(key, "MODEL")) model = value;
    }
    at = end + 1;
  }
  if (model.empty()) return nullptr;
  if (const qm_model_facts* m = database_model(model)) return m;
  return model_of_make_and_model((maker + " " + model).c_str());
}

const Roll* roll_of_model(const qm_model_facts& m) {
  // A customer display has no printer's features and no paper.
  if (!m.features || !*m.features) return nullptr;
  // The database gives some models' paper and others' printed width: 48 to
  // 57.5 mm are a 58 mm roll's, 63 to 80 mm an 80 mm roll's, 104 mm a
  // 112 mm roll's.
  if (m.paper_mm10 > 0) return &kRolls[m.paper_mm10 < 620 ? 0 : m.paper_mm10 < 950 ? 1 : 2];
  if (m.paper_dots > 0) return &kRolls[m.paper_dots <= 432 ? 0 : m.paper_dots <= 640 ? 1 : 2];
  return nullptr;
}

bool has_cutter(const qm_model_facts* m) {
  if (!m || !m->features) return true;
  // The features are words separated by spaces: "cut" (a full cut) or
  // "partial-cut".
  const std::string words = std::string(" ") + m->features + " ";
  return words.find(" cut ") != std::string::npos ||
         words.find(" partial-cut ") != std::string::npos;
}

Setup setup_for(const Roll& roll, const qm_model_facts* m) {
  Setup s;
  s.roll = &roll;
  s.model = m;
  const bool narrow = roll.mm == 58;
  const char* paper = narrow ? "paper=58" : "paper=80";
  const int library_dots = narrow ? 384 : 576;
  if (!m) {
    s.dots = std::min(library_dots, roll.dots);
    s.options = paper;
    s.make_and_model = "Quillmar ESC/POS " + std::to_string(roll.mm) + " mm";
  } else {
    s.make_and_model = std::string(m->vendor) + " " + m->name;
    if (m->paper_dots > 0 && m->paper_dots <= roll.dots) {
      s.dots = m->paper_dots;
      s.options = std::string("model=") + m->name;
    } else {
      // Wider than the roll's line (or of no known width): the line of the
      // library's paper of this roll, the model's code tables and features.
      s.dots = library_dots;
      s.options = std::string("model=") + m->name + "," + paper;
    }
  }
  // The paper beside the printed line, at 203 dpi; never less than the
  // roll's own margins.
  const int printed = s.dots * 2540 / 203;
  s.side_margin = std::max(roll.side_margin, (roll.paper_width - printed) / 2);
  return s;
}

const qm_model_facts* model_of_uri(const char* device_uri) {
  std::string name;
  return uri_option(device_uri, "model", &name) ? database_model(name) : nullptr;
}

Identification identify_printer(const char* device_uri) {
  Identification r;
  if (!device_uri || !is_qm_uri(device_uri)) {
    r.reason = "only socket://, usb://, serial: and file: printers are asked who they are";
    return r;
  }
  std::string target, options, error, given;
  if (!qm_target_of_uri(device_uri, &target, &options, &error)) {
    r.reason = error;
    return r;
  }
  if (uri_option(device_uri, "model", &given)) {
    r.model = database_model(given);
    r.reason = "model=" + given + " given in the device URI" +
               (r.model ? "" : ", not a model of the printer database");
    return r;
  }
  // A printer that answers does so within milliseconds: a silent one holds
  // the add for at most the connect and three replies' deadlines.
  if (options.find("timeout=") == std::string::npos) {
    options += std::string(options.empty() ? "" : ",") + "timeout=1500";
  }
  qm_printer* p = nullptr;
  if (qm_open(&p, target.c_str(), options.c_str()) != 0) {
    r.reason = std::string("cannot ask the printer: ") + qm_error(nullptr);
    return r;
  }
  qm_identity id{};
  const int rc = qm_identify(p, &id);
  if (rc == QM_OK && id.match[0]) {
    r.model = database_model(id.match);
    r.reason = id.reason;
  } else if (rc == QM_OK || rc == QM_ENOREPLY) {
    r.reason = id.reason[0] ? id.reason : id.why;
  } else {
    r.reason = qm_error(p);
  }
  qm_close(p);
  return r;
}

Identification identification_for_add(const char* device_uri, bool take) {
  using Clock = std::chrono::steady_clock;
  static std::mutex lock;
  static std::map<std::string, std::pair<Identification, Clock::time_point>> asked;
  const std::string key = device_uri ? device_uri : "";
  {
    std::lock_guard<std::mutex> hold(lock);
    const auto it = asked.find(key);
    if (it != asked.end() && Clock::now() - it->second.second < std::chrono::minutes(1)) {
      Identification r = it->second.first;
      if (take) asked.erase(it);
      return r;
    }
    if (it != asked.end()) asked.erase(it);
  }
  Identification r = identify_printer(device_uri);
  if (!take) {
    std::lock_guard<std::mutex> hold(lock);
    asked[key] = {r, Clock::now()};
  }
  return r;
}

void set_loading_state(bool loading) { g_loading = loading; }
bool loading_state() { return g_loading; }

Setup printer_setup(pappl_printer_t* printer) {
  auto data = std::make_unique<pappl_pr_driver_data_t>();
  papplPrinterGetDriverData(printer, data.get());
  const Roll* roll = roll_of_driver(papplPrinterGetDriverName(printer));
  // A printer of the "auto" driver: its roll by its media.
  for (int i = 0; !roll && i < kRollCount; ++i) {
    if (data->num_media > 0 && data->media[0] &&
        std::strcmp(data->media[0], kRolls[i].media[0]) == 0)
      roll = &kRolls[i];
  }
  if (!roll) roll = &kRolls[1];
  return setup_for(*roll, model_of_make_and_model(data->make_and_model));
}

}  // namespace qpa
