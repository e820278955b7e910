// The printer object's opening: a target (tcp:, serial:, file:, memory:)
// parsed, qm_open's options read into settings, the connection made, the
// profile chosen (model=auto asks the printer); qm_close, and the reason of
// a failed open.
#include <algorithm>
#include <cstring>
#include <new>

#include "core/models.h"
#include "printer/devices.h"
#include "printer/object.h"
#include "printer/option_tables.h"
#include "printer/options.h"
#include "printer/printer.h"
#include "printer/settings.h"

namespace quillmar {

namespace {

// The reason for the last failed qm_open on this thread.
thread_local std::string open_error;

// Each accepted form returns from its own branch, so the last refusal is reached only when no
// prefix matched. t->port is written only when a port was given; otherwise it keeps the value the
// caller's Target started with.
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
    // Brackets separate an IPv6 address's own colons from the port's. For "[::1]:9100" the closing
    // bracket is at 4, the port starts at 6 and the host is the 3 characters from 1, "::1".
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
      // Exactly one ':' means HOST:PORT. An unbracketed address with more colons, such as
      // "fe80::1", skips this branch and is taken whole as the host, without a port.
      port = hp.substr(hp.find(':') + 1);
      hp = hp.substr(0, hp.find(':'));
      port_given = true;
    }
    if (hp.empty()) {
      *reason = "target " + std::string(s) + " names no host";
      return false;
    }
    // Tested by the flag and not by port.empty(), so that "tcp:host:" is refused by option_int
    // instead of passing as a target without a port.
    if (port_given) {
      Option o{"port", port, true};
      int v = 0;
      // option_int's own reason speaks of an option the caller never wrote, so it is replaced by
      // one that names the target.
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

}  // namespace

// Hands the code back so that a failing step can record its reason and return in one statement.
// The reason is kept per thread, for qm_error(NULL).
int open_failure(const std::string& reason, int code) {
  open_error = reason;
  return code;
}

}  // namespace quillmar

using namespace quillmar;

extern "C" {

namespace {
int open_printer(qm_printer** out, const char* target, const char* options);
}

// Wraps open_printer so that its many returns meet in one place to be traced. The traced reason is
// open_error, which the failing return has just set on this same thread.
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

// Checks the arguments before it allocates, and fills the printer before it connects. Until the
// release at the end a unique_ptr owns the printer, so an early return frees it, and *out stays
// NULL on failure once out itself has been accepted.
int open_printer(qm_printer** out, const char* target, const char* options) {
  if (out == nullptr) return open_failure("no place for the printer (out is NULL)", QM_EINVAL);
  *out = nullptr;
  Target t{};
  Settings s;
  std::string reason, usb_node;  // usb_node: a usb: target's file: or serial: target
  if (const int code = resolve_usb_target(target, &usb_node, &reason); code != QM_OK) {
    return open_failure(reason, code);
  }
  // The order matters: parse_settings is told the target's kind, which parse_target fills in
  // first, and || keeps it from running after a refused target.
  if (!parse_target(usb_node.empty() ? target : usb_node.c_str(), &t, &reason) ||
      !parse_settings(options, t.kind == Target::Kind::kSerial,
                      t.kind == Target::Kind::kTcp || t.kind == Target::Kind::kMemory, &s,
                      &reason)) {
    return open_failure(reason, QM_EINVAL);
  }
  std::unique_ptr<qm_printer> p;
  try {
    p = std::make_unique<qm_printer>();
  } catch (const std::bad_alloc&) {
    return open_failure("out of memory", QM_ENOMEM);
  }
  // The caller's own text is kept, even where a usb: target was resolved to another node.
  p->target = target;
  // The printer holds a profile of its own, so the double-byte settings below change this printer
  // only.
  p->own_profile =
      s.database_model != nullptr ? database_profile(*s.database_model) : profile(s.profile);
  if (s.double_byte_given) {
    p->own_profile.double_byte = s.double_byte;
    p->own_profile.kanji_code = s.kanji_code;
  }
  // Points into the same object, so a later assignment to own_profile shows through p->profile
  // without setting the pointer again.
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
  // One timeout= value serves three deadlines: timeout=500 gives 500 ms to a reply, to the base of
  // a write and, below, to the connection. Without it the two members here keep the values
  // qm_printer starts with.
  if (s.timeout_ms > 0) {
    p->reply_timeout_ms = s.timeout_ms;
    p->write_base_ms = s.timeout_ms;
  }
  p->text.drawing = s.drawing;
  TransportSettings ts;
  ts.connect_ms = s.timeout_ms > 0 ? s.timeout_ms : 3000;
  // A baud of 0 leaves the speed to the profile chosen so far. With model=auto the line must
  // already be open before the printer can be asked, so its answer cannot change this speed.
  ts.line.baud = s.baud != 0 ? static_cast<unsigned>(s.baud) : p->profile->serial_baud;
  ts.line.flow = s.flow;
  ts.replies = s.replies;
  TransportFailure why;
  p->link = open_transport(t, ts, &why);
  // memory does not own anything: it points at the transport that p->link owns. The cast relies on
  // open_transport making a Memory for this kind, and a null link gives a null pointer, which the
  // next test turns into a failure.
  if (t.kind == Target::Kind::kMemory) p->memory = static_cast<Memory*>(p->link.get());
  if (!p->link) {
    // A line that refused its settings is no failure of the system's; a
    // connection the printer closed or reset while it was made is one that
    // could not be made.
    const int code = why.settings_refused ? QM_EOPEN : code_of(why.cause, QM_EOPEN);
    return open_failure(why.reason, code == QM_ECLOSED ? QM_EOPEN : code);
  }
  // The first case that holds gives the words, so with both model= and profile= given the reason
  // names the model. For model=auto it stays empty until the printer has been asked.
  p->profile_why = s.auto_model      ? ""
                   : s.model_given   ? "model=" + s.model + " given"
                   : s.profile_given ? "profile= given"
                                     : "no model= or profile= given: the default";
  // Asking needs the open link and the reply deadline, hence its place after both. A printer that
  // is not recognised does not fail the open; profile_why then says why the profile was kept.
  if (s.auto_model) {
    const Identified id = identify(p.get(), p->reply_timeout_ms);
    if (id.match != nullptr) {
      p->own_profile = database_profile(*id.match);
      if (!s.paper_given) {
        // These read the new model's widths through p->profile, because own_profile was assigned
        // just above. A paper= the caller gave is left as it was set.
        p->paper_dots = p->profile->paper_dots;
        p->columns_a = p->profile->columns_a;
        p->columns_b = p->profile->columns_b;
      }
      p->profile_why = "model=auto: " + id.reason;
    } else {
      p->profile_why = "model=auto: " + id.reason + "; profile 0 kept";
    }
  }
  // A success clears the reason of an earlier failure on this thread. From the release on, the
  // caller owns the printer and gives it back with qm_close.
  open_error.clear();
  *out = p.release();
  return QM_OK;
}

}  // namespace

extern "C" {

QM_API void qm_close(qm_printer* p) {
  if (p == nullptr) return;
  {
    // Waits for a call that holds the lock to end. The inner block must close before the delete,
    // because the mutex is a member of p and has to be unlocked while it still exists. No thread
    // may use p afterwards.
    const std::lock_guard<std::mutex> hold(p->lock);
    if (p->link) p->link->close();
  }
  delete p;
}

// With NULL it gives this thread's last open failure, "" after a success; that pointer holds until
// the thread's next qm_open.
QM_API const char* qm_error(const qm_printer* p) {
  if (p == nullptr) return open_error.c_str();
  // The printer's lock serialises this with its calls; the text given is
  // this thread's own copy, valid until its next qm_error on p.
  qm_printer* q = const_cast<qm_printer*>(p);
  const std::lock_guard<std::mutex> hold(q->lock);
  try {
    // Keyed by thread, so another thread's call that changes q->error, or asks for it, leaves the
    // text returned here alone.
    std::string& copy = q->error_copies[std::this_thread::get_id()];
    copy = q->error;
    return copy.c_str();
  } catch (const std::bad_alloc&) {
    // A literal, since nothing more can be allocated at this point.
    return "out of memory for the reason";
  }
}

}  // extern "C"
