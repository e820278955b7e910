#include "printer.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>

#include "models.h"

namespace qcli {
namespace {

const struct {
  const char* option;
  const char* prefix;
  const char* kind;
} kTargets[] = {
    {"--tcp", "tcp:", "tcp"},
    {"--serial", "serial:", "serial"},
    {"--file", "file:", "file"},
    // A USB printer by its identity: its printer node, wherever it is now.
    {"--usb", "usb:", "file"},
};

// The search may match only at position 0, so a prefix further along does not count.
bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The reason of a failure, naming the printer once: the library's reasons
// name the address or path, and those that do not get the target first.
std::string reason(const std::string& target, const char* why) {
  const std::string w = why != nullptr && *why != '\0' ? why : "no reason given";
  // What follows the first colon: "tcp:host:9100" gives "host:9100". For "memory:" nothing
  // follows, and an empty string is found in any reason, so the reason stands alone.
  const std::string where = target.substr(target.find(':') + 1);
  if (w.find(where) != std::string::npos) return w;
  return target + ": " + w;
}

// Input the library refuses: inside a job nothing has gone out then.
bool refused_input(int code) {
  return code == QM_EINVAL || code == QM_ETOOBIG || code == QM_ENOSUPPORT;
}

}  // namespace

// Asks for index 0, 1 and so on until the library returns null.
std::string model_names() {
  std::string names;
  for (int i = 0; const char* n = qm_model_name(i); ++i) names += (i ? ", " : "") + std::string(n);
  return names;
}

int read_target(const Parsed& o, Target* out) {
  Target t;
  // One of --tcp, --serial and --file names the printer, else QUILLMAR_PRINTER.
  int given = 0;
  for (const auto& k : kTargets) {
    if (!o.has(k.option)) continue;
    ++given;
    t.target = k.prefix + o.get(k.option);
    t.kind = k.kind;
  }
  if (given > 1) return fail(kBadInput, "give one of --tcp, --serial, --file and --usb");
  if (given == 0) {
    const char* env = std::getenv("QUILLMAR_PRINTER");
    if (env == nullptr || *env == '\0') {
      return fail(kBadInput,
                  "no printer: give --tcp HOST, --serial PATH, --file PATH, --usb ID or "
                  "QUILLMAR_PRINTER");
    }
    t.target = env;
    for (const auto& k : kTargets) {
      if (starts_with(t.target, k.prefix)) t.kind = k.kind;
    }
    if (t.target == "memory:") t.kind = "memory";
    if (t.kind.empty()) {
      return fail(kBadInput, "QUILLMAR_PRINTER is \"" + t.target +
                                 "\": give tcp:HOST[:PORT], serial:PATH, file:PATH, "
                                 "usb:VENDOR:PRODUCT or memory:");
    }
  }
  if (t.kind != "memory" && t.target.back() == ':')
    return fail(kBadInput, "the printer \"" + t.target + "\" has no name");

  std::string options;
  const auto add = [&](const std::string& key, const std::string& value) {
    options += (options.empty() ? "" : ",") + key + "=" + value;
  };
  int model_dots = 0;  // a database model's paper, where --paper is not given
  if (o.has("--model")) {
    if (o.has("--profile")) return fail(kBadInput, "give --model or --profile, not both");
    // A seed model's name in any case: the library's spelling of it; else
    // a model of the printer database (any case) or auto.
    const std::string asked = o.get("--model");
    std::string m;
    for (int i = 0; const char* n = qm_model_name(i); ++i) {
      if (::strcasecmp(n, asked.c_str()) == 0) m = n;
    }
    qm_model_facts facts{};
    const bool in_database = m.empty() && (asked == "auto" || database_model(asked, &facts));
    if (m.empty() && !in_database) {
      return fail(kBadInput, "unknown model " + asked + " (one of " + model_names() +
                                 ", or a model `quillmar models` lists)");
    }
    if (m.empty()) m = asked;
    add("model", m);
    if (in_database && !o.has("--paper") && facts.paper_dots > 0) model_dots = facts.paper_dots;
  }
  if (o.has("--profile")) add("profile", o.get("--profile"));
  if (o.has("--paper")) add("paper", o.get("--paper"));
  if (o.has("--baud")) add("baud", o.get("--baud"));
  if (o.has("--flow")) add("flow", o.get("--flow"));
  if (o.has("--timeout")) add("timeout", o.get("--timeout"));
  t.options = options;
  t.paper_dots = model_dots > 0 ? model_dots : o.get("--paper", "80") == "58" ? 384 : 576;
  if (o.has("--confirm") && o.has("--no-confirm"))
    return fail(kBadInput, "give --confirm or --no-confirm, not both");
  // A capture file answers nothing, and not every printer node does: for
  // --file the write is the delivery unless --confirm asks.
  t.confirm = t.kind == "file" ? o.has("--confirm") : !o.has("--no-confirm");
  *out = t;
  return 0;
}

// Copying is deleted, so the handle has one owner and is closed once.
Printer::~Printer() { qm_close(p_); }

int Printer::open() {
  // A second call keeps the open printer, so start can follow an earlier open.
  if (p_ != nullptr) return 0;
  const int r = qm_open(&p_, t_.target.c_str(), t_.options.c_str());
  if (r == 0) return 0;
  // Cleared so that a later open tries again and the destructor does not close a failed handle.
  // There is no printer to ask, hence qm_error(nullptr) below.
  p_ = nullptr;
  const std::string why = reason(t_.target, qm_error(nullptr));
  return fail(r == QM_EINVAL ? kBadInput : kFailed, "cannot open the printer: " + why);
}

int Printer::start(bool reset) {
  if (const int s = open()) return s;
  if (!(script_ && in_job_)) {
    if (const int s = check(qm_begin(p_), "cannot start the job")) return s;
    in_job_ = true;
  }
  if (reset) return check(qm_style(p_, "reset"), "cannot reset the printer's modes");
  return 0;
}

// After a refusal the job is gone and finish would return 0, so the caller must pass on the status
// it gets from here. Other failures leave in_job_ set.
int Printer::check(int result, const std::string& what) {
  if (result == 0) return 0;
  if (in_job_ && refused_input(result)) {
    const char* why = qm_error(p_);
    // Copied before qm_abort, so the message does not depend on what the abort does to the
    // library's error text.
    const std::string words = why != nullptr && *why != '\0' ? why : "no reason given";
    qm_abort(p_);
    in_job_ = false;
    return fail(kBadInput, what + ": " + words + " (nothing was sent)");
  }
  return fail(kFailed, what + ": " + reason(t_.target, qm_error(p_)));
}

void Printer::close() {
  qm_close(p_);
  p_ = nullptr;
  in_job_ = false;
}

int Printer::end_script() {
  script_ = false;
  return finish(true);
}

void Printer::abort_script() {
  script_ = false;
  if (in_job_) qm_abort(p_);
  in_job_ = false;
}

int Printer::finish(bool confirm) {
  if (script_) return 0;
  if (!in_job_) return 0;
  in_job_ = false;
  const int r = qm_end(p_, confirm && t_.confirm ? 1 : 0);
  if (r != 0) {
    const std::string why = reason(t_.target, qm_error(p_));
    if (r == QM_ENOREPLY)
      return fail(kFailed, "the printer did not confirm the job (no status reply): " + why);
    if (r == QM_ENOTREADY)
      return fail(kNotReady, why);  // "job of N bytes sent, but the printer cannot print it: ..."
    return fail(kFailed, "the job did not reach the printer: " + why);
  }
  if (t_.kind == "memory") {
    size_t n = 0;
    const unsigned char* bytes = qm_memory(p_, &n);
    if (n > 0 && (std::fwrite(bytes, 1, n, stdout) != n || std::fflush(stdout) != 0))
      return fail(kFailed, "cannot write the bytes");
    qm_memory_clear(p_);
  }
  return 0;
}

}  // namespace qcli
