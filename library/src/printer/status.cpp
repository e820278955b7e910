// The printer object's status: the profile's requests (DLE EOT 1, 2 and 4,
// or ESC v 1) asked after stale input is thrown away, the replies read
// within one deadline and decoded into qm_state.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "core/commands.h"
#include "core/models.h"
#include "core/status_replies.h"
#include "printer/object.h"
#include "printer/option_tables.h"
#include "printer/options.h"
#include "printer/printer.h"

namespace quillmar {

namespace {

Requests status_requests(const Profile& profile, bool first_only) {
  Requests r{};
  if (profile.status == StatusRequest::kPaperSensor) {
    r.add(command::paper_sensor_status());
    return r;
  }
  for (const uint8_t n : {uint8_t{1}, uint8_t{2}, uint8_t{4}}) {
    r.add(command::realtime_status(n));
    if (first_only) break;
  }
  return r;
}

}  // namespace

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
  if (!decode_status(p->profile->status, reply, got, out)) {
    if (p->profile->odd_reply_online) {
      out->online = 1;  // this profile's printers answer so while online
      return QM_OK;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X", reply[0]);
    return fail(p, QM_ENOREPLY, p->target + ": the reply " + hex + " is no status byte");
  }
  return QM_OK;
}

}  // namespace

}  // namespace quillmar

using namespace quillmar;

extern "C" {

QM_API int qm_status(qm_printer* p, qm_state* out) {
  return call(p, "qm_status", [&]() -> int { return read_status(p, out, nullptr); });
}

QM_API int qm_status_ask(qm_printer* p, qm_state* out, const char* options) {
  return call(p, "qm_status_ask", [&]() -> int {
    std::vector<Option> list;
    OptionValues v;
    std::string reason;
    if (!read_options(kStatusAskOptions, options, 0, &list, &v, &reason)) {
      return fail(p, QM_EINVAL, reason);
    }
    const StatusRequest realtime = StatusRequest::kRealTime;
    return read_status(p, out, v.get(kStatusAskWhich) == 1 ? &realtime : nullptr);
  });
}

QM_API int qm_state_from_replies(const unsigned char* replies, size_t n, const char* kind,
                                 qm_state* out) {
  if (out == nullptr) return QM_EINVAL;
  *out = qm_state{-1, -1, -1, -1, -1, -1, {0, 0, 0, 0}, 0};
  StatusRequest request = StatusRequest::kRealTime;
  if (kind != nullptr && std::strcmp(kind, "paper-sensor") == 0) {
    request = StatusRequest::kPaperSensor;
  } else if (kind != nullptr && std::strcmp(kind, "real-time") != 0) {
    return QM_EINVAL;
  }
  if ((replies == nullptr && n > 0) || n > status_reply_count(request)) return QM_EINVAL;
  return decode_status(request, replies, n, out) ? QM_OK : QM_ENOREPLY;
}

}  // extern "C"
