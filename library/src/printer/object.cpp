// The printer object: opening a target, the send rule of one printer (at
// once, or into its job), jobs, status and the memory printer's bytes.
#include "printer/printer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/escpos.h"
#include "core/models.h"
#include "printer/devices.h"
#include "printer/options.h"

namespace quillmar {

namespace {

// The reason for the last failed qm_open on this thread.
thread_local std::string open_error;

int code_of(platform::Cause cause, int otherwise) {
  switch (cause) {
    case platform::Cause::kTimeout: return QM_ETIMEDOUT;
    case platform::Cause::kClosed: return QM_ECLOSED;
    case platform::Cause::kBusy: return QM_EBUSY;
    case platform::Cause::kMissing:
    case platform::Cause::kDenied:
    case platform::Cause::kOther: break;
  }
  return otherwise;
}

// The largest job buffer an object keeps for its next job (a receipt's
// job is a few kilobytes; a job of pictures may hold megabytes).
constexpr size_t kKeepJob = 64 * 1024;

// The most a write of n bytes may take: the base, plus twice the time the
// connection needs for n bytes at its slowest.
int write_deadline_ms(const qm_printer* p, size_t n) {
  const size_t rate = std::max<size_t>(1, p->link->min_bytes_per_second());
  const size_t ms = static_cast<size_t>(p->write_base_ms) + n * 2000 / rate;
  return static_cast<int>(std::min<size_t>(ms, 24u * 3600 * 1000));
}

// Keeps the connection's first fault: the code and words every later call
// on it gives.
void note_fault(qm_printer* p, int code, const std::string& words) {
  if (p->fault_code != 0) return;
  p->fault_code = code;
  p->fault_words = words;
}

int write_now(qm_printer* p, const uint8_t* bytes, size_t n) {
  if (n == 0) return QM_OK;
  size_t written = 0;
  if (p->link->write_all(bytes, n, write_deadline_ms(p, n), &written)) {
    if (trace::on()) trace::sent(bytes, n);
    return QM_OK;
  }
  const platform::Cause cause = platform::failure_cause();
  char words[200];
  p->link->failure_words(words, sizeof words, written, n);
  const int code = code_of(cause, QM_EIO);
  if (cause == platform::Cause::kClosed || !p->link->usable()) note_fault(p, code, words);
  return fail(p, code, p->target + ": " + words);
}

struct Target {
  enum class Kind { kTcp, kSerial, kFile, kMemory } kind;
  std::string where;  // host, path
  uint16_t port = 9100;
};

bool parse_target(const char* text, Target* t, std::string* reason) {
  if (text == nullptr) {
    *reason = "no target (give tcp:HOST[:PORT], serial:PATH, file:PATH or memory:)";
    return false;
  }
  const std::string_view s(text);
  auto rest_after = [&](std::string_view prefix) { return std::string(s.substr(prefix.size())); };
  if (s.rfind("tcp:", 0) == 0) {
    t->kind = Target::Kind::kTcp;
    std::string hp = rest_after("tcp:");
    std::string port;
    bool port_given = false;  // a ':' after the host, with a port or not
    if (!hp.empty() && hp[0] == '[') {
      const size_t close = hp.find(']');
      if (close == std::string::npos) {
        *reason = "target " + std::string(s) + ": an IPv6 address ends with ]";
        return false;
      }
      if (close + 1 < hp.size()) {
        if (hp[close + 1] != ':') {
          *reason = "target " + std::string(s) + ": give tcp:[IPv6]:PORT";
          return false;
        }
        port = hp.substr(close + 2);
        port_given = true;
      }
      hp = hp.substr(1, close - 1);
    } else if (std::count(hp.begin(), hp.end(), ':') == 1) {
      port = hp.substr(hp.find(':') + 1);
      hp = hp.substr(0, hp.find(':'));
      port_given = true;
    }
    if (hp.empty()) {
      *reason = "target " + std::string(s) + " names no host";
      return false;
    }
    if (port_given) {
      Option o{"port", port, true};
      int v = 0;
      if (!option_int(o, 1, 65535, &v, reason)) {
        *reason = "target " + std::string(s) + ": the port is a number from 1 to 65535";
        return false;
      }
      t->port = static_cast<uint16_t>(v);
    }
    t->where = hp;
    return true;
  }
  if (s.rfind("serial:", 0) == 0 || s.rfind("file:", 0) == 0) {
    const bool serial = s[0] == 's';
    t->kind = serial ? Target::Kind::kSerial : Target::Kind::kFile;
    t->where = rest_after(serial ? "serial:" : "file:");
    if (t->where.empty()) {
      *reason = "target " + std::string(s) + " names no path";
      return false;
    }
    if (serial) t->where = platform::serial_device_path(t->where);
    return true;
  }
  if (s == "memory:" || s == "memory") {
    t->kind = Target::Kind::kMemory;
    return true;
  }
  *reason =
      "target \"" + std::string(s) + "\": give tcp:HOST[:PORT], serial:PATH, file:PATH or memory:";
  return false;
}

struct Settings {
  int profile = 0;
  bool model_given = false, profile_given = false;
  int paper = 80;
  bool paper_given = false;
  bool auto_model = false;  // model=auto: ask the printer once connected
  const model_database::Model* database_model = nullptr;  // model= of the database
  int baud = 0;                                           // the profile's
  platform::Flow flow = platform::Flow::kNone;
  int timeout_ms = -1;
  MemoryReplies replies;
  TextDrawing drawing = TextDrawing::kAuto;
  bool double_byte_given = false;
  const char* double_byte = nullptr;
  int kanji_code = -1;
};

constexpr std::string_view kOpenOptions =
    "model, profile, paper, baud, flow, timeout, reply, text, double-byte";

// qm_open's options that take a number, and the numbers they take: read by
// parse_settings and given out by qm_option_range.
struct NumberRange {
  const char* key;
  long lo, hi;
};
constexpr NumberRange kProfileRange{"profile", 0, 3};
constexpr NumberRange kBaudRange{"baud", 1200, 921600};
constexpr NumberRange kTimeoutRange{"timeout", 1, 600000};
constexpr const NumberRange* kOpenRanges[] = {&kProfileRange, &kBaudRange, &kTimeoutRange};

bool option_in_range(const Option& o, const NumberRange& r, int* out, std::string* reason) {
  return option_int(o, r.lo, r.hi, out, reason);
}

bool parse_settings(const char* text, const Target& t, Settings* s, std::string* reason) {
  std::vector<Option> options;
  if (!parse_options(text, &options, reason)) return false;
  for (const Option& o : options) {
    int v = 0;
    if (o.key == "model" && o.value == "auto") {
      s->auto_model = true;
      s->model_given = true;
    } else if (o.key == "model") {
      // The seed's models by their exact name first (as they always were
      // matched), then either list without regard to case.
      const PrinterModel* m = find_model(o.value.c_str());
      for (const PrinterModel& k : kPrinterModels) {
        if (m == nullptr && find_database_model(o.value) == nullptr &&
            same_model_name(o.value, k.name)) {
          m = &k;
        }
      }
      s->database_model = m == nullptr ? find_database_model(o.value) : nullptr;
      if (m == nullptr && s->database_model == nullptr) {
        *reason = "option model=" + o.value + ": no such model (known: " + known_model_names() +
                  "; `quillmar models` lists them)";
        return false;
      }
      if (m != nullptr) {
        s->profile =
            t.kind == Target::Kind::kTcp || t.kind == Target::Kind::kMemory ? m->tcp : m->serial;
      }
      s->model_given = true;
    } else if (o.key == "profile") {
      if (!option_in_range(o, kProfileRange, &s->profile, reason)) return false;
      s->profile_given = true;
    } else if (o.key == "paper") {
      if (!option_word(o, {"80", "58"}, &v, reason)) return false;
      s->paper = v == 0 ? 80 : 58;
      s->paper_given = true;
    } else if (o.key == "baud") {
      if (!option_in_range(o, kBaudRange, &s->baud, reason)) return false;
    } else if (o.key == "flow") {
      if (!option_word(o, {"none", "rtscts", "xonxoff"}, &v, reason)) return false;
      s->flow = static_cast<platform::Flow>(v);
    } else if (o.key == "timeout") {
      if (!option_in_range(o, kTimeoutRange, &s->timeout_ms, reason)) return false;
    } else if (o.key == "reply") {
      if (o.value == "none") {
        s->replies.answers = false;
        continue;
      }
      std::vector<unsigned char> bytes;
      if (!parse_hex(o.value, &bytes) || bytes.empty() || bytes.size() > 3) {
        *reason = "option reply=" + o.value +
                  ": give one to three bytes in hexadecimal (DLE EOT 1, 2, 4), or none";
        return false;
      }
      s->replies.eot[1] = bytes[0];
      if (bytes.size() > 1) s->replies.eot[2] = bytes[1];
      if (bytes.size() > 2) s->replies.eot[4] = bytes[2];
      // ESC v and GS r read the paper and the drawer from the same reply.
      s->replies.paper_sensor = (s->replies.eot[4] & 0x60) != 0 ? 0x0C : 0x00;
      s->replies.drawer = (bytes[0] & 0x04) != 0 ? 0x01 : 0x00;
    } else if (o.key == "double-byte") {
      if (!double_byte_mode(o.value, &s->double_byte, &s->kanji_code)) {
        *reason =
            "option double-byte=" + o.value + ": give gb18030, big5, shift_jis, euc-kr or none";
        return false;
      }
      s->double_byte_given = true;
    } else if (o.key == "text") {
      if (!option_word(o, {"auto", "printer-only", "draw"}, &v, reason)) return false;
      s->drawing = static_cast<TextDrawing>(v);
    } else {
      *reason = unknown_option(o, kOpenOptions);
      return false;
    }
  }
  if (s->model_given && s->profile_given) {
    *reason = "give model= or profile=, not both";
    return false;
  }
  if ((s->baud != 0 || s->flow != platform::Flow::kNone) && t.kind != Target::Kind::kSerial) {
    *reason = "options baud and flow are for serial: targets";
    return false;
  }
  return true;
}

// The value of model= in the options as given, for reasons.
std::string model_option_value(const char* options) {
  std::vector<Option> list;
  std::string ignored;
  if (options == nullptr || !parse_options(options, &list, &ignored)) return "";
  for (const Option& o : list) {
    if (o.key == "model") return o.value;
  }
  return "";
}

}  // namespace

int open_failure(const std::string& reason, int code) {
  open_error = reason;
  return code;
}

int fail(qm_printer* p, int code, std::string reason) {
  p->error = std::move(reason);
  return code;
}

int void_job(qm_printer* p, int code) {
  if (!p->job_refused) {
    p->job_refused = true;
    p->job_refused_code = code;
    p->job_refused_reason = p->error;
    p->job.clear();
    p->error += "; the job is refused whole (qm_end sends nothing)";
  }
  return code;
}

int check_open(qm_printer* p) {
  if (p->link && p->fault_code != 0) {
    return fail(p, p->fault_code,
                p->target + ": the connection failed earlier: " + p->fault_words +
                    "; close the printer and open it again");
  }
  if (!p->link || !p->link->usable()) {
    return fail(p, QM_ENOTOPEN,
                p->target + ": " + (p->link ? p->link->broken_reason() : "closed") +
                    "; close the printer and open it again");
  }
  return QM_OK;
}

int emit(qm_printer* p, const uint8_t* bytes, size_t n) {
  if (p->in_job) {
    if (p->job_refused) {
      return fail(
          p, p->job_refused_code,
          "the job was refused earlier (" + p->job_refused_reason + "); qm_end sends nothing");
    }
    if (n > QM_JOB_MAX - p->job.size()) {
      return fail(p, QM_ETOOBIG,
                  "job of " + std::to_string(p->job.size() + n) +
                      " bytes refused: a job holds at most " + std::to_string(QM_JOB_MAX));
    }
    try {
      p->job.insert(p->job.end(), bytes, bytes + n);
    } catch (const std::bad_alloc&) {
      return fail(p, QM_ENOMEM, "out of memory for the job");
    }
    return QM_OK;
  }
  if (n > QM_JOB_MAX) {
    return fail(
        p, QM_ETOOBIG,
        std::to_string(n) + " bytes refused: a call holds at most " + std::to_string(QM_JOB_MAX));
  }
  const int open = check_open(p);
  return open != QM_OK ? open : write_now(p, bytes, n);
}

int align_index(const std::string& word) {
  if (word == "left") return 0;
  if (word == "center" || word == "centre") return 1;
  if (word == "right") return 2;
  return -1;
}

namespace {

// The status requests a profile asks, in order, and how many.
struct Requests {
  uint8_t bytes[9];
  size_t count;
};

Requests status_requests(const Profile& profile, bool first_only) {
  Requests r{};
  if (profile.status == StatusRequest::kPaperSensor) {
    std::memcpy(r.bytes, escpos::kPaperSensorStatus, 3);
    r.count = 1;
    return r;
  }
  const uint8_t ns[3] = {1, 2, 4};
  r.count = first_only ? 1 : 3;
  for (size_t i = 0; i < r.count; ++i) {
    r.bytes[i * 3] = escpos::DLE;
    r.bytes[i * 3 + 1] = 0x04;
    r.bytes[i * 3 + 2] = ns[i];
  }
  return r;
}

// Asks the profile's status requests and reads one reply byte for each.
// Stale input is discarded first, and input that keeps coming after the
// replies makes them untrustworthy. *got: the replies read (fewer than asked
// when the printer stopped answering). The replies are waited for
// reply_ms.
int ask_requests(qm_printer* p, const Requests& r, uint8_t* replies, size_t* got, int reply_ms);

int ask(qm_printer* p, bool first_only, uint8_t* replies, size_t* got, int reply_ms) {
  *got = 0;
  if (p->profile->status == StatusRequest::kNone) {
    return fail(p, QM_ENOSUPPORT,
                p->target + ": " + profile_label(*p->profile) + " has no status request");
  }
  return ask_requests(p, status_requests(*p->profile, first_only), replies, got, reply_ms);
}

int ask_requests(qm_printer* p, const Requests& r, uint8_t* replies, size_t* got, int reply_ms) {
  *got = 0;
  const int open = check_open(p);
  if (open != QM_OK) return open;
  Transport& t = *p->link;
  if (!t.discard_input()) {
    return fail(p, QM_ENOREPLY, p->target + ": stale input: " + platform::failure_text());
  }
  const int sent = write_now(p, r.bytes, r.count * 3);
  if (sent != QM_OK) return sent;
  // One deadline for every reply.
  const auto start = std::chrono::steady_clock::now();
  while (*got < r.count) {
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
    const int left = static_cast<int>(std::max<long long>(0, reply_ms - spent));
    size_t n = 0;
    const platform::ReadResult rr =
        t.read(replies + *got, t.reply_chunk(r.count - *got), &n, left == 0 ? 1 : left);
    if (rr != platform::ReadResult::kData) {
      if (*got > 0) break;
      const std::string why = platform::failure_text();
      // Over TCP the end of input is no silence: the printer closed or reset
      // the connection, which every later call on it reports the same way.
      // (A node's or a line's end of input is only the lack of a reply.)
      if (dynamic_cast<const TcpLink*>(p->link.get()) != nullptr &&
          (rr == platform::ReadResult::kClosed || rr == platform::ReadResult::kError) &&
          platform::failure_cause() == platform::Cause::kClosed) {
        const std::string words = rr == platform::ReadResult::kClosed
                                      ? why
                                      : "the printer closed the connection (" + why + ")";
        note_fault(p, QM_ECLOSED, words);
        return fail(p, QM_ECLOSED, p->target + ": " + words + " before the status reply");
      }
      return fail(p, QM_ENOREPLY, p->target + ": no reply to the status request (" + why + ")");
    }
    if (trace::on()) trace::reply(replies + *got, n);
    *got += n;
  }
  if (!t.discard_input()) {
    return fail(p, QM_ENOREPLY,
                p->target + ": input kept coming after the reply; it cannot be told from one");
  }
  return QM_OK;
}

// A job ended unsent: the printer has the modes it had when the job began.
void unsent_job(qm_printer* p) {
  p->modes = p->job_modes;
  p->text = p->job_text;
}

// A DLE EOT reply has bits 1 and 4 set, bits 0 and 7 clear.
bool status_byte(uint8_t b) { return (b & 0x93) == 0x12; }

// What keeps a printer that answered a confirmation from printing, in words;
// "" when nothing does. `reply` answered the profile's first request. An
// offline printer (DLE EOT 1 bit 3) is asked DLE EOT 2 and 4 for the cause;
// a printer that does not answer those stays "offline". Paper near its end,
// an open drawer and a reply that is no status byte keep nothing from
// printing (a reply at all confirms the bytes arrived).
std::string not_ready(qm_printer* p, uint8_t reply) {
  if (p->profile->status == StatusRequest::kPaperSensor) {
    return (reply & 0x0C) != 0 ? "paper out" : "";  // ESC v bits 2 and 3
  }
  if (!status_byte(reply) || (reply & 0x08) == 0) return "";
  Requests causes{};
  const uint8_t asks[6] = {escpos::DLE, 0x04, 2, escpos::DLE, 0x04, 4};
  std::memcpy(causes.bytes, asks, sizeof asks);
  causes.count = 2;
  uint8_t more[2] = {0, 0};
  size_t got = 0;
  const std::string before = p->error;
  if (ask_requests(p, causes, more, &got, p->reply_timeout_ms) != QM_OK) got = 0;
  p->error = before;
  std::string words = "offline";
  std::string why;
  auto add = [&](const char* w) { why += (why.empty() ? "" : ", ") + std::string(w); };
  if (got > 0 && status_byte(more[0])) {
    if ((more[0] & 0x04) != 0) add("cover open");
    if ((more[0] & 0x20) != 0) add("paper out");
    if ((more[0] & 0x40) != 0) add("an error");
  }
  if (got > 1 && status_byte(more[1]) && (more[1] & 0x60) == 0x60 &&
      why.find("paper out") == std::string::npos) {
    add("paper out");
  }
  return why.empty() ? words : words + ": " + why;
}

}  // namespace

}  // namespace quillmar

using namespace quillmar;

extern "C" {

namespace {
int open_printer(qm_printer** out, const char* target, const char* options);
}

QM_API int qm_open(qm_printer** out, const char* target, const char* options) {
  const int result = open_printer(out, target, options);
  if (trace::maybe_on() && trace::begin("qm_open")) {
    trace::arg(target);
    trace::arg(options);
    if (result != QM_OK) trace::reason(nullptr, open_error.c_str());
    trace::end(result);
  }
  return result;
}

}  // extern "C"

namespace {

int open_printer(qm_printer** out, const char* target, const char* options) {
  if (out == nullptr) return open_failure("no place for the printer (out is NULL)", QM_EINVAL);
  *out = nullptr;
  Target t{};
  Settings s;
  std::string reason, usb_node;  // usb_node: a usb: target's file: or serial: target
  if (const int code = resolve_usb_target(target, &usb_node, &reason); code != QM_OK) {
    return open_failure(reason, code);
  }
  if (!parse_target(usb_node.empty() ? target : usb_node.c_str(), &t, &reason) ||
      !parse_settings(options, t, &s, &reason)) {
    return open_failure(reason, QM_EINVAL);
  }
  std::unique_ptr<qm_printer> p;
  try {
    p = std::make_unique<qm_printer>();
  } catch (const std::bad_alloc&) {
    return open_failure("out of memory", QM_ENOMEM);
  }
  p->target = target;
  p->own_profile =
      s.database_model != nullptr ? database_profile(*s.database_model) : profile(s.profile);
  if (s.double_byte_given) {
    p->own_profile.double_byte = s.double_byte;
    p->own_profile.kanji_code = s.kanji_code;
  }
  p->profile = &p->own_profile;
  if (s.paper == 80 && s.paper_given && s.database_model != nullptr) {
    // paper=80 over a database model's own width: the library's 80 mm.
    p->paper_dots = kProfiles[0].paper_dots;
    p->columns_a = kProfiles[0].columns_a;
    p->columns_b = kProfiles[0].columns_b;
  } else if (s.paper == 58) {
    p->paper_dots = kNarrowPaperDots;
    p->columns_a = kNarrowColumnsA;
    p->columns_b = kNarrowColumnsB;
  } else {
    p->paper_dots = p->profile->paper_dots;
    p->columns_a = p->profile->columns_a;
    p->columns_b = p->profile->columns_b;
  }
  if (s.timeout_ms > 0) {
    p->reply_timeout_ms = s.timeout_ms;
    p->write_base_ms = s.timeout_ms;
  }
  p->text.drawing = s.drawing;
  const int connect_ms = s.timeout_ms > 0 ? s.timeout_ms : 3000;
  switch (t.kind) {
    case Target::Kind::kTcp: {
      auto link = std::make_unique<TcpLink>();
      bool socket_failed = false;
      if (!link->connect_host(t.where.c_str(), t.port, connect_ms, &socket_failed)) {
        const int code = code_of(platform::failure_cause(), QM_EOPEN);
        return open_failure(
            std::string(link->name()) + ": cannot connect: " + platform::failure_text(),
            code == QM_ECLOSED ? QM_EOPEN : code);
      }
      p->link = std::move(link);
      break;
    }
    case Target::Kind::kSerial: {
      auto link = std::make_unique<SerialLine>();
      LineSettings line;
      line.baud = s.baud != 0 ? static_cast<unsigned>(s.baud) : p->profile->serial_baud;
      line.flow = s.flow;
      const SerialLine::Opened o = link->open(t.where.c_str(), line);
      if (o != SerialLine::Opened::kOpen) {
        const std::string why =
            o == SerialLine::Opened::kUnset
                ? t.where + ": line settings refused: " + platform::failure_text()
                : cannot_open(t.where, platform::failure_text());
        const int code = code_of(platform::failure_cause(), QM_EOPEN);
        link->close();
        return open_failure(why, o == SerialLine::Opened::kUnset ? QM_EOPEN : code);
      }
      p->link = std::move(link);
      break;
    }
    case Target::Kind::kFile: {
      auto link = std::make_unique<NodeFile>();
      if (!link->open(t.where.c_str())) {
        return open_failure(cannot_open(t.where, platform::failure_text()),
                            code_of(platform::failure_cause(), QM_EOPEN));
      }
      p->link = std::move(link);
      break;
    }
    case Target::Kind::kMemory: p->link = std::make_unique<Memory>(s.replies); break;
  }
  p->profile_why = s.auto_model      ? ""
                   : s.model_given   ? "model=" + model_option_value(options) + " given"
                   : s.profile_given ? "profile= given"
                                     : "no model= or profile= given: the default";
  if (s.auto_model) {
    const Identified id = identify(p.get(), p->reply_timeout_ms);
    if (id.match != nullptr) {
      p->own_profile = database_profile(*id.match);
      if (!s.paper_given) {
        p->paper_dots = p->profile->paper_dots;
        p->columns_a = p->profile->columns_a;
        p->columns_b = p->profile->columns_b;
      }
      p->profile_why = "model=auto: " + id.reason;
    } else {
      p->profile_why = "model=auto: " + id.reason + "; profile 0 kept";
    }
  }
  open_error.clear();
  *out = p.release();
  return QM_OK;
}

}  // namespace

extern "C" {

QM_API int qm_option_range(const char* key, long* lo, long* hi) {
  if (key == nullptr) return QM_EINVAL;
  for (const NumberRange* r : kOpenRanges) {
    if (std::strcmp(key, r->key) != 0) continue;
    if (lo != nullptr) *lo = r->lo;
    if (hi != nullptr) *hi = r->hi;
    return QM_OK;
  }
  return QM_EINVAL;
}

QM_API void qm_close(qm_printer* p) {
  if (p == nullptr) return;
  {
    const std::lock_guard<std::mutex> hold(p->lock);
    if (p->link) p->link->close();
  }
  delete p;
}

QM_API const char* qm_error(const qm_printer* p) {
  if (p == nullptr) return open_error.c_str();
  // The printer's lock serialises this with its calls; the text given is
  // this thread's own copy, valid until its next qm_error on p.
  qm_printer* q = const_cast<qm_printer*>(p);
  const std::lock_guard<std::mutex> hold(q->lock);
  try {
    std::string& copy = q->error_copies[std::this_thread::get_id()];
    copy = q->error;
    return copy.c_str();
  } catch (const std::bad_alloc&) {
    return "out of memory for the reason";
  }
}

QM_API int qm_raw(qm_printer* p, const void* bytes, size_t n) {
  return call(p, "qm_raw", [&]() -> int {
    if (bytes == nullptr && n > 0) return fail(p, QM_EINVAL, "NULL bytes refused");
    return emit(p, static_cast<const uint8_t*>(bytes), n);
  });
}

QM_API int qm_begin(qm_printer* p) {
  return call(p, "qm_begin", [&]() -> int {
    if (p->in_job) return fail(p, QM_EBUSY, "a job is open already; qm_end or qm_abort it first");
    const int open = check_open(p);
    if (open != QM_OK) return open;
    p->in_job = true;
    p->job_refused = false;
    p->job_refused_code = 0;
    p->job_refused_reason.clear();
    p->job.clear();
    p->job_modes = p->modes;
    p->job_text = p->text;
    return QM_OK;
  });
}

QM_API int qm_abort(qm_printer* p) {
  return call(p, "qm_abort", [&]() -> int {
    if (!p->in_job) return fail(p, QM_ESTATE, "no job open");
    p->in_job = false;
    p->job.clear();
    p->job.shrink_to_fit();
    unsent_job(p);
    return QM_OK;
  });
}

QM_API int qm_end(qm_printer* p, int confirm) {
  return call(p, "qm_end", [&]() -> int {
    if (!p->in_job) return fail(p, QM_ESTATE, "no job open (qm_begin first)");
    p->in_job = false;
    std::vector<uint8_t> job;
    job.swap(p->job);
    // The buffer goes back to the object once sent, emptied, so that the
    // next job grows into it without allocating; a buffer past kKeepJob
    // bytes is freed instead.
    struct GiveBack {
      qm_printer* p;
      std::vector<uint8_t>& job;
      ~GiveBack() {
        if (job.capacity() <= kKeepJob && p->job.empty()) {
          job.clear();
          p->job.swap(job);
        }
      }
    } give_back{p, job};
    if (p->job_refused) {
      unsent_job(p);
      return fail(p, p->job_refused_code,
                  "the job was refused whole (a call in it failed: " + p->job_refused_reason +
                      "); nothing sent");
    }
    if (confirm && p->profile->status == StatusRequest::kNone) {
      unsent_job(p);
      return fail(p, QM_ENOSUPPORT,
                  p->target + ": " + profile_label(*p->profile) +
                      " has no status request to confirm the job with; nothing sent");
    }
    const int open = check_open(p);
    if (open != QM_OK) {
      unsent_job(p);
      return open;
    }
    const int sent = write_now(p, job.data(), job.size());
    if (sent != QM_OK) {
      // Part of it may have gone: what the printer has is not known.
      p->modes = qm_printer::Modes{};
      p->text.table = -1;
      return sent;
    }
    if (!confirm) return sent;
    uint8_t reply[3];
    size_t got = 0;
    // The system may have taken the job without the printer having read
    // it: the reply comes after the job, which may take as long as its
    // write could at the connection's slowest.
    const int reply_ms = static_cast<int>(
        std::min<long long>(static_cast<long long>(p->reply_timeout_ms) +
                                write_deadline_ms(p, job.size()) - p->write_base_ms,
                            24LL * 3600 * 1000));
    const int asked = ask(p, true, reply, &got, reply_ms);
    if (asked != QM_OK) {
      // The system took every byte; the printer may have read fewer, and
      // without its reply how many is not known.
      p->error = "job of " + std::to_string(job.size()) +
                 " bytes written, but not confirmed (how much of it the printer took is not "
                 "known): " +
                 p->error;
      return asked;
    }
    const std::string state = not_ready(p, reply[0]);
    if (!state.empty()) {
      return fail(p, QM_ENOTREADY,
                  p->target + ": job of " + std::to_string(job.size()) +
                      " bytes sent, but the printer cannot print it: " + state);
    }
    return QM_OK;
  });
}

namespace {

// qm_status's work, under the printer's lock: asks the profile's requests
// (its kind of status request overridden by `requests` when given) and
// reads the replies into *out.
int read_status(qm_printer* p, qm_state* out, const StatusRequest* requests) {
  const Profile* own = p->profile;
  Profile overridden = *own;
  if (requests != nullptr) {
    overridden.status = *requests;
    p->profile = &overridden;
  }
  struct Restore {
    qm_printer* p;
    const Profile* own;
    ~Restore() { p->profile = own; }
  } restore{p, own};
  if (out == nullptr) return fail(p, QM_EINVAL, "NULL state refused");
  if (p->in_job) return fail(p, QM_ESTATE, "status inside a job: qm_end it first");
  *out = qm_state{-1, -1, -1, -1, -1, -1, {0, 0, 0, 0}, 0};
  uint8_t reply[3] = {0, 0, 0};
  size_t got = 0;
  const int asked = ask(p, false, reply, &got, p->reply_timeout_ms);
  if (asked != QM_OK) return asked;
  std::memcpy(out->raw, reply, got);
  out->raw_count = static_cast<int>(got);
  if (p->profile->status == StatusRequest::kPaperSensor) {
    // ESC v: bits 0 and 1 paper near its end, 2 and 3 paper out.
    out->paper_near_end = (reply[0] & 0x03) != 0;
    out->paper_out = (reply[0] & 0x0C) != 0;
    return QM_OK;
  }
  if (!status_byte(reply[0])) {
    if (p->profile->odd_reply_online) {
      out->online = 1;  // this profile's printers answer so while online
      return QM_OK;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X", reply[0]);
    return fail(p, QM_ENOREPLY, p->target + ": the reply " + hex + " is no status byte");
  }
  out->online = (reply[0] & 0x08) == 0;
  out->drawer_open = (reply[0] & 0x04) == 0;
  if (got > 1 && status_byte(reply[1])) {
    out->cover_open = (reply[1] & 0x04) != 0;
    out->paper_out = (reply[1] & 0x20) != 0;
    out->error = (reply[1] & 0x40) != 0;
  }
  if (got > 2 && status_byte(reply[2])) {
    out->paper_near_end = (reply[2] & 0x0C) == 0x0C;
    const bool end = (reply[2] & 0x60) == 0x60;
    out->paper_out = out->paper_out == 1 || end;
  }
  return QM_OK;
}

}  // namespace

QM_API int qm_status(qm_printer* p, qm_state* out) {
  return call(p, "qm_status", [&]() -> int { return read_status(p, out, nullptr); });
}

QM_API int qm_status_ask(qm_printer* p, qm_state* out, const char* options) {
  return call(p, "qm_status_ask", [&]() -> int {
    const std::string o = options != nullptr ? options : "";
    if (o.empty() || o == "ask=profile") return read_status(p, out, nullptr);
    if (o == "ask=real-time") {
      const StatusRequest realtime = StatusRequest::kRealTime;
      return read_status(p, out, &realtime);
    }
    return fail(p, QM_EINVAL, "status options \"" + o + "\" refused: ask=profile or ask=real-time");
  });
}

QM_API const unsigned char* qm_memory(qm_printer* p, size_t* n) {
  size_t dummy = 0;
  size_t& count = n != nullptr ? *n : dummy;
  count = 0;
  if (p == nullptr) return nullptr;
  const std::lock_guard<std::mutex> hold(p->lock);
  if (!p->link) return nullptr;
  return p->link->collected(&count);
}

QM_API int qm_memory_clear(qm_printer* p) {
  return call(p, "qm_memory_clear", [&]() -> int {
    if (!p->link) return check_open(p);
    p->link->clear_collected();
    return QM_OK;
  });
}

QM_API int qm_paper(qm_printer* p, int* dots, int* columns_a, int* columns_b) {
  return call(p, "qm_paper", [&]() -> int {
    if (dots != nullptr) *dots = p->paper_dots;
    if (columns_a != nullptr) *columns_a = p->columns_a;
    if (columns_b != nullptr) *columns_b = p->columns_b;
    return QM_OK;
  });
}

QM_API int qm_model_profile(const char* name, const char* kind) {
  const PrinterModel* m = find_model(name);
  if (m == nullptr) return -1;
  if (kind == nullptr || std::strcmp(kind, "serial") == 0 || std::strcmp(kind, "file") == 0) {
    return m->serial;
  }
  if (std::strcmp(kind, "tcp") == 0 || std::strcmp(kind, "memory") == 0) return m->tcp;
  return -1;
}

QM_API const char* qm_model_name(int index) {
  constexpr int count = static_cast<int>(sizeof kPrinterModels / sizeof kPrinterModels[0]);
  return index >= 0 && index < count ? kPrinterModels[index].name : nullptr;
}

QM_API int qm_to_printer_text(const char* utf8, char* out, size_t cap) {
  if (utf8 == nullptr || (out == nullptr && cap > 0)) return QM_EINVAL;
  const std::string bytes = to_cp1252(utf8, nullptr);
  if (cap > 0) {
    const size_t n = std::min(bytes.size(), cap - 1);
    std::memcpy(out, bytes.data(), n);
    out[n] = '\0';
  }
  return static_cast<int>(std::min<size_t>(bytes.size(), 0x7FFFFFFF));
}

}  // extern "C"
